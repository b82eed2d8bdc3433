# The ZIP container's tests, included by tests/CMakeLists.txt once
# brellow_tests exists: its gtests join brellow_tests, and on Linux the
# independent readers check what the writer makes.
target_sources(brellow_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/zip_container_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader_test.cpp
)
target_compile_definitions(brellow_tests PRIVATE
  BRELLOW_ZIP_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/data/zip")

if(NOT WIN32)
  find_package(ZLIB REQUIRED)
  add_executable(brellow_zip_sample_writer ${CMAKE_CURRENT_LIST_DIR}/zip_sample_writer.cpp)
  target_link_libraries(brellow_zip_sample_writer PRIVATE brellow_core ZLIB::ZLIB)
  add_test(NAME brellow_zip_tools
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/zip_tools_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:brellow_zip_sample_writer>)
  set_tests_properties(brellow_zip_tools PROPERTIES SKIP_RETURN_CODE 77)
endif()
