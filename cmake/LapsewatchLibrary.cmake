# lapsewatch_library(<name>)
# Makes the program's library as the static library <name>: every source under src/ except the
# entry point, the tests and the test support, the legal notices compiled in (EmbedFiles.cmake),
# and the libraries the program links. The main build and the fuzz targets both make it here, so
# that the fuzzers exercise the code the program runs, built from the same list.
function(lapsewatch_library name)
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH root)

  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(LibArchive REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/src/*.cc)
  list(FILTER sources EXCLUDE REGEX "(_test|_perftest)\\.cc$|/src/main\\.cc$|/src/testing/")

  # A generated source holds every file's bytes; nothing is read from disk at run time.
  file(GLOB_RECURSE notices CONFIGURE_DEPENDS ${root}/src/legal-notices/*)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${generated}/embedded_files.cc
    COMMAND ${CMAKE_COMMAND} -DROOT=${root}/src -DDIRECTORY=legal-notices
            -DOUTPUT=${generated}/embedded_files.cc -P ${root}/cmake/EmbedFiles.cmake
    DEPENDS ${notices} ${root}/cmake/EmbedFiles.cmake
    COMMENT "Embedding the legal notices"
    VERBATIM)

  add_library(${name} STATIC ${sources} ${generated}/embedded_files.cc)
  target_include_directories(${name} PUBLIC ${root}/src ${generated})
  target_link_libraries(${name} PUBLIC
    OpenSSL::SSL OpenSSL::Crypto CURL::libcurl LibArchive::LibArchive
    nlohmann_json::nlohmann_json PkgConfig::UTF8PROC)
endfunction()
