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
  # ThreadSanitizer does not model a standalone fence, and GCC warns at each one. The lock-free
  # rings publish through fences; their orderings are proven by the relaxed-memory models in
  # tests/model, while TSan still checks every access (all of them atomic) for races.
  if(BRIX_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()
