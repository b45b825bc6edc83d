cmake_minimum_required(VERSION 3.25)
# One JVM launch of the suite: JUnit's console launcher on one test class, under -Xcheck:jni.
# Fails when JUnit fails, and also when either stream carries a checked-JNI warning or a fatal
# error: the VM reports those without failing a test (-Xcheck:jni writes them to stdout).
#
# -DJAVA, -DCLASSPATH, -DJUNIT, -DLIBRARY_PATH, -DTEST_CLASS, -DOUTPUT_DIR (where the VM's
# output is kept); -DJVM_OPTIONS separated by '|'.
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

# What the VM said, through the one check of checked-JNI output (find-jni-warnings.sh).
set(said ${OUTPUT_DIR}/${TEST_CLASS}.out)
file(WRITE ${said} "${out}\n${err}\n")
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/find-jni-warnings.sh ${said}
  OUTPUT_VARIABLE warnings RESULT_VARIABLE found)
if(found EQUAL 0)
  message(FATAL_ERROR "JNI warnings in ${TEST_CLASS}:\n${warnings}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_CLASS} failed (JUnit exit ${result})")
endif()
