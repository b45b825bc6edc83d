cmake_minimum_required(VERSION 3.25)
# What brixcore.jar asks of the platform: Java 8 class files (major version 52) only, the lowest
# Android API level in the manifest, and every class it refers to outside its own packages one
# that Android has at that level. The allowed set names classes, not packages: a package that
# Android has at 21 may hold later classes (java.util.Optional and java.util.function came at 24,
# java.time at 26), so a class joins the list only once its level is known to be 21 or lower;
# all below are in Android since API 1. jdeps lists classes, not members: a later method of an
# allowed class (Math.floorMod is API 24) passes this check, so keep to Java 8's API as Android
# has it. -DJAR, -DJDEPS, -DMIN_API, -DWORK (a scratch folder).
set(allowed_classes
    java.io.Closeable java.io.File java.io.FileOutputStream java.io.IOException
    java.io.OutputStream
    java.lang.IllegalArgumentException java.lang.IllegalStateException
    java.lang.InterruptedException java.lang.Math java.lang.NullPointerException
    java.lang.Object java.lang.Runnable java.lang.String java.lang.StringBuilder java.lang.System
    java.lang.Thread java.lang.Throwable
    java.nio.Buffer java.nio.ByteBuffer java.nio.ByteOrder)
file(REMOVE_RECURSE ${WORK})
file(ARCHIVE_EXTRACT INPUT ${JAR} DESTINATION ${WORK})
file(STRINGS ${WORK}/META-INF/MANIFEST.MF manifest)
if(NOT "Android-Min-Api-Level: ${MIN_API}" IN_LIST manifest)
  message(FATAL_ERROR "the manifest does not state Android-Min-Api-Level: ${MIN_API}")
endif()

file(GLOB_RECURSE classes RELATIVE ${WORK} ${WORK}/*.class)
if(classes STREQUAL "")
  message(FATAL_ERROR "no class in ${JAR}")
endif()
foreach(class IN LISTS classes)
  file(READ ${WORK}/${class} version OFFSET 6 LIMIT 2 HEX)
  if(NOT version STREQUAL "0034")
    message(FATAL_ERROR "${class}: class file version 0x${version}, not Java 8's 0x0034")
  endif()
endforeach()

execute_process(COMMAND ${JDEPS} -verbose:class ${JAR} OUTPUT_VARIABLE deps
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "jdeps failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${deps}")
set(refused "")
set(seen 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ +([A-Za-z0-9_.$]+) +-> +([A-Za-z0-9_.$]+)")
    continue()
  endif()
  set(from ${CMAKE_MATCH_1})
  set(to ${CMAKE_MATCH_2})
  if(to MATCHES "^com\\.ostrel\\.")
    continue()
  endif()
  math(EXPR seen "${seen} + 1")
  if(NOT to IN_LIST allowed_classes)
    list(APPEND refused "${from} -> ${to}")
  endif()
endforeach()
if(seen EQUAL 0)
  message(FATAL_ERROR "jdeps listed no platform class: its output was not understood\n${deps}")
endif()
if(NOT refused STREQUAL "")
  list(JOIN refused "\n  " refused)
  message(FATAL_ERROR "classes not on the list of API level ${MIN_API}:\n  ${refused}")
endif()
message(STATUS "${seen} references to platform classes, all on the list")
