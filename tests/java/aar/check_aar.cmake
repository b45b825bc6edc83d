cmake_minimum_required(VERSION 3.25)
# Packs brixcore.aar as `make aar` does (android/pack_aar.cmake), with stand-in libraries for the
# three ABIs, and checks what an app's build reads in it: exactly the expected entries, the
# manifest's package and minSdkVersion, the consumer rules as proguard.txt, the jar as
# classes.jar, and each ABI's library byte for byte under jni/<abi>/.
# -DPACK, -DJAR, -DRULES, -DMANIFEST, -DMIN_API, -DSTAND_IN (a library), -DWORK.
set(abis arm64-v8a armeabi-v7a x86_64)
set(libs "")
foreach(abi IN LISTS abis)
  # A different file per ABI, so that a library packed under the wrong ABI is seen.
  file(MAKE_DIRECTORY ${WORK}/stand-ins/${abi})
  file(COPY_FILE ${STAND_IN} ${WORK}/stand-ins/${abi}/libBrixCore.so)
  file(APPEND ${WORK}/stand-ins/${abi}/libBrixCore.so "${abi}")
  list(APPEND libs "${abi}=${WORK}/stand-ins/${abi}/libBrixCore.so")
endforeach()
set(aar ${WORK}/brixcore.aar)
execute_process(COMMAND ${CMAKE_COMMAND} -DJAR=${JAR} -DRULES=${RULES} -DMANIFEST=${MANIFEST}
                        -DMIN_API=${MIN_API} "-DLIBS=${libs}" -DOUT=${aar} -DWORK=${WORK}/pack
                        -P ${PACK}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing failed")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${aar} OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${aar} is not a readable archive")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" listing "${listing}")
list(SORT listing)
set(expected AndroidManifest.xml R.txt classes.jar proguard.txt)
foreach(abi IN LISTS abis)
  list(APPEND expected jni/${abi}/libBrixCore.so)
endforeach()
list(SORT expected)
if(NOT listing STREQUAL expected)
  message(FATAL_ERROR "entries:\n  ${listing}\nexpected:\n  ${expected}")
endif()

set(out ${WORK}/unpacked)
file(REMOVE_RECURSE ${out})
file(ARCHIVE_EXTRACT INPUT ${aar} DESTINATION ${out})
file(READ ${out}/AndroidManifest.xml manifest)
if(NOT manifest MATCHES "package=\"com\\.ostrel\\.brixcore\"")
  message(FATAL_ERROR "the manifest names no package com.ostrel.brixcore:\n${manifest}")
endif()
if(NOT manifest MATCHES "<uses-sdk android:minSdkVersion=\"${MIN_API}\" */>")
  message(FATAL_ERROR "the manifest does not say minSdkVersion ${MIN_API}:\n${manifest}")
endif()
function(same_bytes a b what)
  file(SHA256 ${a} ha)
  file(SHA256 ${b} hb)
  if(NOT ha STREQUAL hb)
    message(FATAL_ERROR "${what} differs from ${b}")
  endif()
endfunction()
same_bytes(${out}/proguard.txt ${RULES} "proguard.txt")
same_bytes(${out}/classes.jar ${JAR} "classes.jar")
foreach(abi IN LISTS abis)
  same_bytes(${out}/jni/${abi}/libBrixCore.so ${WORK}/stand-ins/${abi}/libBrixCore.so
             "the library of ${abi}")
endforeach()
file(ARCHIVE_EXTRACT INPUT ${out}/classes.jar DESTINATION ${out}/classes)
foreach(entry com/ostrel/bean/JNICore.class com/ostrel/reader/ReportReader.class
              META-INF/proguard/consumer-rules.pro)
  if(NOT EXISTS ${out}/classes/${entry})
    message(FATAL_ERROR "classes.jar holds no ${entry}")
  endif()
endforeach()
message(STATUS "brixcore.aar: ${listing}")
