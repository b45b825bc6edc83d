cmake_minimum_required(VERSION 3.25)
# Shrinks and obfuscates the small app with ProGuard, keeping only its entry point and, with
# -DRULES=<file>, the library's keep rules; then runs the result on the real library under
# -Xcheck:jni. With the rules the app's checks must all pass with no JNI warning; without them
# the run must fail on a name the library or the VM could not find, which shows the check can
# fail.
#
# -DPROGUARD, -DJAVA, -DAPP_JAR, -DCORE_JAR, -DSTUBS_JAR, -DHOOK_JAR, -DPAIR (the frame file),
# -DLIBRARY_PATH, -DWORK (a directory of its own), -DFIND_WARNINGS (find-jni-warnings.sh),
# -DRULES (optional), -DDROP (optional, see below). Without RULES or with DROP the run must fail.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# ProGuard 6 reads class files up to Java 13 only, so not this JDK's own classes: it runs without
# them as its library, which changes nothing about which names it keeps.
set(config "-injars ${APP_JAR}
-injars ${CORE_JAR}(!META-INF/MANIFEST.MF)
-outjars ${WORK}/shrunk.jar
-libraryjars ${STUBS_JAR}
-libraryjars ${HOOK_JAR}
-dontwarn java.**
-ignorewarnings
-dontoptimize
-printmapping ${WORK}/mapping.txt
-keep public class shrinkapp.ShrinkApp { public static void main(java.lang.String[]); }
")
if(RULES)
  file(READ ${RULES} rules)
  # -DDROP=<class>: the rules without that class's block, to show the block is needed.
  if(DROP)
    string(REPLACE "." "\\." drop_pattern "${DROP}")
    string(REGEX REPLACE "-keep class ${drop_pattern} {[^}]*}" "" rules "${rules}")
    if(rules MATCHES "${drop_pattern} {")
      message(FATAL_ERROR "no block of ${DROP} to leave out of ${RULES}")
    endif()
  endif()
  file(WRITE ${WORK}/rules.pro "${rules}")
  string(APPEND config "-include ${WORK}/rules.pro\n")
endif()
file(WRITE ${WORK}/app.pro "${config}")
execute_process(COMMAND ${PROGUARD} @${WORK}/app.pro
  OUTPUT_VARIABLE shrink_out ERROR_VARIABLE shrink_out RESULT_VARIABLE shrink_result)
if(NOT shrink_result EQUAL 0)
  message(FATAL_ERROR "ProGuard failed:\n${shrink_out}")
endif()
# The reader is not kept by any rule: renamed, it shows that the shrinker did obfuscate.
file(STRINGS ${WORK}/mapping.txt renamed REGEX "^com\\.ostrel\\.reader\\.ReportReader -> ")
if(NOT renamed OR renamed MATCHES "-> com\\.ostrel\\.reader\\.ReportReader:")
  message(FATAL_ERROR "ProGuard did not rename the app's classes:\n${renamed}")
endif()

execute_process(
  COMMAND ${JAVA} -Xcheck:jni -Djava.library.path=${LIBRARY_PATH}
          -cp ${WORK}/shrunk.jar:${HOOK_JAR}:${STUBS_JAR} shrinkapp.ShrinkApp ${PAIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}")
if(NOT err STREQUAL "")
  message("---- standard error ----\n${err}")
endif()
file(WRITE ${WORK}/run.out "${out}\n${err}\n")

if(RULES AND NOT DROP)
  execute_process(COMMAND ${FIND_WARNINGS} ${WORK}/run.out
    OUTPUT_VARIABLE warnings RESULT_VARIABLE found)
  if(found EQUAL 0)
    message(FATAL_ERROR "JNI warnings in the shrunk app:\n${warnings}")
  endif()
  if(NOT result EQUAL 0 OR NOT out MATCHES "every check passed")
    message(FATAL_ERROR "the app shrunk with the keep rules failed (exit ${result})")
  endif()
else()
  set(missing "UnsatisfiedLinkError|NoClassDefFoundError|NoSuchFieldError|NoSuchMethodError|FAILED")
  if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "${missing}")
    message(FATAL_ERROR "the app shrunk without (some of) the keep rules did not fail on a "
                        "missing name (exit ${result}): the check could not tell")
  endif()
  message("As it should, the app shrunk without (some of) the keep rules failed (exit ${result}).")
endif()
