# Runs the Java recorder, then the native reader's check of what it wrote.
# Variables: JAVA, CLASSPATH, CHECKER, OUTPUT.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${JAVA} -cp ${CLASSPATH} com.ostrel.capture.check.WriteCheckCapture ${OUTPUT}
                RESULT_VARIABLE java_result)
if(NOT java_result EQUAL 0)
  message(FATAL_ERROR "the Java recorder failed (${java_result})")
endif()
execute_process(COMMAND ${CHECKER} ${OUTPUT} RESULT_VARIABLE check_result)
if(NOT check_result EQUAL 0)
  message(FATAL_ERROR "the native reader does not read back what the Java recorder wrote")
endif()
