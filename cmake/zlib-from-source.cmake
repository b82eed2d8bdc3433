# zlib compiled here from a source tree (Debian's zlib source package, which
# tools/windows-sources.sh unpacks), with this build's own compiler flags, in
# place of the system's zlib: the i686 Windows programs run on P5-class
# processors, and Debian's MinGW zlib is built for pentiumpro. Gives the same
# ZLIB::ZLIB target and ZLIB_VERSION_STRING as find_package(ZLIB).
if(NOT EXISTS ${BRELLOW_ZLIB_SOURCE}/zlib.h)
  message(FATAL_ERROR "No zlib source in ${BRELLOW_ZLIB_SOURCE}: run tools/install-deps.sh "
                      "(tools/windows-sources.sh unpacks Debian's), or set BRELLOW_ZLIB_SOURCE")
endif()
set(brellow_zlib_files adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback
    inffast inflate inftrees trees uncompr zutil)
list(TRANSFORM brellow_zlib_files PREPEND ${BRELLOW_ZLIB_SOURCE}/)
list(TRANSFORM brellow_zlib_files APPEND .c)
add_library(brellow_zlib STATIC ${brellow_zlib_files})
# Its own code, not ours: our warnings are not its business.
target_compile_options(brellow_zlib PRIVATE -w)
target_include_directories(brellow_zlib SYSTEM PUBLIC ${BRELLOW_ZLIB_SOURCE})
add_library(ZLIB::ZLIB ALIAS brellow_zlib)
file(STRINGS ${BRELLOW_ZLIB_SOURCE}/zlib.h brellow_zlib_version REGEX "^#define ZLIB_VERSION \"")
string(REGEX REPLACE "^.*\"([^\"]+)\".*$" "\\1" ZLIB_VERSION_STRING "${brellow_zlib_version}")
