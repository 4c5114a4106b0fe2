# lapsewatch_compile_options(SANITIZE <bool>)
# Sets the warnings for every target of the calling directory and, with SANITIZE on,
# AddressSanitizer and UndefinedBehaviorSanitizer: undefined behaviour stops the program at its
# first report, and frame pointers stay for readable stacks. The main build and the fuzz targets
# share it, so both are checked the same way.
function(lapsewatch_compile_options)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "SANITIZE" "")
  add_compile_options(-Wall -Wextra)
  if(ARG_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endfunction()
