# expect_run() of the tools' command-line cases (tools/tests, tools/view/tests).
# Runs a command; checks its exit status and that its output (stdout and stderr together)
# matches every regular expression given after EXPECT.
function(expect_run)
  cmake_parse_arguments(RUN "" "STATUS" "COMMAND;EXPECT" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(NOT status STREQUAL RUN_STATUS)
    message(FATAL_ERROR "'${RUN_COMMAND}' exited with ${status}, expected ${RUN_STATUS}:\n${all}")
  endif()
  foreach(pattern IN LISTS RUN_EXPECT)
    if(NOT all MATCHES "${pattern}")
      message(FATAL_ERROR "'${RUN_COMMAND}': output lacks '${pattern}':\n${all}")
    endif()
  endforeach()
endfunction()
