# lapsewatch_compile_options(SANITIZE <bool> [SANITIZE_THREAD <bool>])
# Sets the warnings for every target of the calling directory and, with SANITIZE on,
# AddressSanitizer and UndefinedBehaviorSanitizer: undefined behaviour stops the program at its
# first report, and frame pointers stay for readable stacks. With SANITIZE_THREAD on instead,
# ThreadSanitizer, for the code that runs on several threads. The main build and the fuzz
# targets share it, so both are checked the same way.
function(lapsewatch_compile_options)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "SANITIZE;SANITIZE_THREAD" "")
  add_compile_options(-Wall -Wextra)
  if(ARG_SANITIZE AND ARG_SANITIZE_THREAD)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  if(ARG_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
  if(ARG_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endfunction()
