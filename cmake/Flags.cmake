# Per-target warning and sanitizer flags.
function(brix_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(BRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(NOT BRIX_SANITIZE STREQUAL "")
  # Every target of a sanitizer tree, the core included, is instrumented alike.
  add_compile_options(-fsanitize=${BRIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${BRIX_SANITIZE})
endif()
