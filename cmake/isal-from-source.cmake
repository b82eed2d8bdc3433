# ISA-L's deflate for the x86_64 Windows programs, compiled here from Debian's
# source package (tools/windows-sources.sh unpacks it): Debian builds it for
# Linux only, and zlib's level 1 takes both cores of a small machine for less
# than a card's line rate. ISA-L's own makefile builds it (its MinGW target,
# nasm for the assembly) in a copy of the source in the build tree, its deflate
# and CRC units only. Gives the imported target brellow_isal, its headers under
# isa-l/ as Debian installs them, and the global properties BRELLOW_ISAL_VERSION
# and BRELLOW_ISAL_COPYRIGHT for the package's README and licences;
# BRELLOW_ISAL_FOUND false where the source or nasm is missing.
set(BRELLOW_ISAL_SOURCE /usr/local/src/brellow/isa-l CACHE PATH
    "An ISA-L source tree, built for the x86_64 Windows programs")
find_program(BRELLOW_NASM nasm)
find_program(BRELLOW_GNU_MAKE NAMES make gmake)
set(BRELLOW_ISAL_FOUND FALSE)
if(NOT EXISTS ${BRELLOW_ISAL_SOURCE}/include/igzip_lib.h OR NOT BRELLOW_NASM OR NOT BRELLOW_GNU_MAKE)
  return()
endif()
set(BRELLOW_ISAL_FOUND TRUE)
file(READ ${BRELLOW_ISAL_SOURCE}/configure.ac brellow_isal_configure)
string(REGEX MATCH "AC_INIT\\(\\[libisal\\],[ \t\r\n]*\\[([0-9.]+)\\]" brellow_isal_match "${brellow_isal_configure}")
set_property(GLOBAL PROPERTY BRELLOW_ISAL_VERSION "${CMAKE_MATCH_1}")
set_property(GLOBAL PROPERTY BRELLOW_ISAL_COPYRIGHT ${BRELLOW_ISAL_SOURCE}/debian/copyright)
set(brellow_isal_tree ${CMAKE_BINARY_DIR}/isa-l)
set(brellow_isal_library ${brellow_isal_tree}/bin/isa-l.a)
# The headers exist before the build: an imported target's folders must.
file(COPY ${BRELLOW_ISAL_SOURCE}/include/ DESTINATION ${CMAKE_BINARY_DIR}/isa-l-include/isa-l)
add_custom_command(
  OUTPUT ${brellow_isal_library}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${brellow_isal_tree}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${BRELLOW_ISAL_SOURCE} ${brellow_isal_tree}
  COMMAND ${CMAKE_COMMAND} -E env MAKEFLAGS= ${BRELLOW_GNU_MAKE} -s -C ${brellow_isal_tree} -f Makefile.unx
          arch=mingw have_threads=n "units=igzip crc" AS=${BRELLOW_NASM} CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR} lib
  COMMENT "Building ISA-L for ${CMAKE_SYSTEM_PROCESSOR} Windows"
  VERBATIM)
add_custom_target(brellow_isal_build DEPENDS ${brellow_isal_library})
add_library(brellow_isal STATIC IMPORTED GLOBAL)
set_target_properties(brellow_isal PROPERTIES
  IMPORTED_LOCATION ${brellow_isal_library}
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/isa-l-include)
add_dependencies(brellow_isal brellow_isal_build)
