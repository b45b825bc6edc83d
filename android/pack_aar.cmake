cmake_minimum_required(VERSION 3.25)
# Packs brixcore.aar, the Android library archive an app adds as a dependency:
#   classes.jar            the Java classes (brixcore.jar, its keep rules under META-INF/proguard/)
#   AndroidManifest.xml    the library's package and minSdkVersion
#   proguard.txt           the consumer keep rules, which the app's shrinker applies
#   R.txt                  empty: the library has no resources
#   jni/<abi>/libBrixCore.so for each ABI given
# Used by `make aar` with the NDK's builds, and by the test aar_layout with stand-ins.
#
# -DJAR, -DRULES, -DMANIFEST (the template), -DMIN_API, -DLIBS (a list of <abi>=<library>),
# -DOUT (the archive), -DWORK (a scratch folder, emptied first).
foreach(setting JAR RULES MANIFEST MIN_API LIBS OUT WORK)
  if(NOT DEFINED ${setting} OR "${${setting}}" STREQUAL "")
    message(FATAL_ERROR "pack_aar.cmake: -D${setting} is missing")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
configure_file(${MANIFEST} ${WORK}/AndroidManifest.xml @ONLY)
file(COPY_FILE ${JAR} ${WORK}/classes.jar)
file(COPY_FILE ${RULES} ${WORK}/proguard.txt)
file(WRITE ${WORK}/R.txt "")
set(entries AndroidManifest.xml classes.jar proguard.txt R.txt)
foreach(pair IN LISTS LIBS)
  if(NOT pair MATCHES "^([a-z0-9_-]+)=(.+)$")
    message(FATAL_ERROR "pack_aar.cmake: '${pair}' is not <abi>=<library>")
  endif()
  set(abi ${CMAKE_MATCH_1})
  set(library ${CMAKE_MATCH_2})
  if(NOT EXISTS ${library})
    message(FATAL_ERROR "pack_aar.cmake: no library for ${abi} at ${library}")
  endif()
  file(MAKE_DIRECTORY ${WORK}/jni/${abi})
  file(COPY_FILE ${library} ${WORK}/jni/${abi}/libBrixCore.so)
  list(APPEND entries jni/${abi}/libBrixCore.so)
endforeach()

file(REMOVE ${OUT})
# Entries listed one by one, so that the archive holds files only, in a fixed order.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip -- ${entries}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pack_aar.cmake: zipping ${OUT} failed")
endif()
message(STATUS "packed ${OUT}")
