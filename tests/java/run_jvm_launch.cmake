cmake_minimum_required(VERSION 3.25)
# One JVM launch of the suite: JUnit's console launcher on one test class, under -Xcheck:jni.
# Fails when JUnit fails, and also when either stream carries a checked-JNI warning or a fatal
# error: the VM reports those without failing a test (-Xcheck:jni writes them to stdout).
#
# -DJAVA, -DCLASSPATH, -DJUNIT, -DLIBRARY_PATH, -DTEST_CLASS; -DJVM_OPTIONS separated by '|'.
string(REPLACE "|" ";" jvm_options "${JVM_OPTIONS}")
execute_process(
  COMMAND ${JAVA} -Xcheck:jni -Djava.library.path=${LIBRARY_PATH} ${jvm_options}
          -jar ${JUNIT} --class-path ${CLASSPATH} --select-class ${TEST_CLASS}
          --fail-if-no-tests --disable-banner --details=tree --disable-ansi-colors
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE result)
message("${out}")
if(NOT err STREQUAL "")
  message("---- standard error ----\n${err}")
endif()

# Whole-text matches: the output holds brackets and semicolons, which CMake lists mangle.
set(text "${out}\n${err}")
string(REGEX MATCHALL "[^\n]*WARNING in native method[^\n]*" w1 "${text}")
string(REGEX MATCHALL "[^\n]*FATAL ERROR[^\n]*" w2 "${text}")
string(REGEX MATCHALL "[^\n]*([Ww][Aa][Rr][Nn][^\n]*JNI|JNI[^\n]*[Ww][Aa][Rr][Nn])[^\n]*" w3
       "${text}")
set(warnings ${w1} ${w2} ${w3})
if(warnings)
  list(JOIN warnings "\n  " joined)
  message(FATAL_ERROR "JNI warnings in ${TEST_CLASS}:\n  ${joined}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_CLASS} failed (JUnit exit ${result})")
endif()
