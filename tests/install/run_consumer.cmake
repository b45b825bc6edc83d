cmake_minimum_required(VERSION 3.25)
# One step of the installed-tree check, -DSTEP=install|config|pkgconfig:
#  install    installs the build tree BUILD into a fresh PREFIX;
#  config     configures, builds and runs the consumer project (SOURCE) with find_package;
#  pkgconfig  compiles the same programs with the flags of pkg-config alone and runs them.
# The programs: the consumer's main.c, the quick-start example of EXAMPLES (run only when
# QUICK_START is ON: its pair is enciphered with the labelled test key) and own_key.c, whose
# log must carry the intake's warning about another definition of "key".
# -DBUILD, -DPREFIX, -DWORK (a scratch folder of this step), -DSOURCE, -DEXAMPLES, -DQUICK_START,
# -DC_COMPILER, -DPKG_CONFIG, -DLIBDIR (the install's library folder, relative to the prefix).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
  set(run_errors "${err}" PARENT_SCOPE)
endfunction()

# Runs the built programs of this step from DIR.
function(run_programs dir)
  run(${dir}/consumer)
  message(STATUS "${run_output}")
  if(QUICK_START)
    run(${dir}/quick_start)
    message(STATUS "${run_output}")
  endif()
  run(${dir}/own_key)
  message(STATUS "${run_output}")
  if(NOT run_errors MATCHES "another definition of 'key'")
    message(FATAL_ERROR "own_key: no warning about another definition of key in its log:\n"
                        "${run_errors}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
  foreach(expected ${LIBDIR}/libBrixCore.so include/brix/BrixCore.h include/brix/brix_records.h
                   ${LIBDIR}/cmake/BrixCore/BrixCoreConfig.cmake
                   ${LIBDIR}/pkgconfig/brixcore.pc)
    if(NOT EXISTS ${PREFIX}/${expected})
      message(FATAL_ERROR "not installed: ${expected}")
    endif()
  endforeach()
  message(STATUS "installed into ${PREFIX}")
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(STEP STREQUAL "config")
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DBRIX_INSTALL_PREFIX=${PREFIX} -DBRIX_EXAMPLES=${EXAMPLES})
  run(${CMAKE_COMMAND} --build ${WORK})
  run_programs(${WORK})
elseif(STEP STREQUAL "pkgconfig")
  # Only the installed tree's own .pc files are visible, none of the system's.
  set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/${LIBDIR}/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  run(${PKG_CONFIG} --modversion brixcore)
  string(STRIP "${run_output}" version)
  run(${PKG_CONFIG} --variable=libdir brixcore)
  string(STRIP "${run_output}" libdir)
  run(${PKG_CONFIG} --cflags --libs brixcore)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The library is found at run time through the run path: pkg-config's flags carry none.
  set(compile ${C_COMPILER} -std=c11 -Wall -Wextra -pedantic -Werror -I${EXAMPLES})
  run(${compile} "-DBRIX_EXPECTED_VERSION=\"${version}\"" ${SOURCE}/main.c -o ${WORK}/consumer
      ${flags} -Wl,-rpath,${libdir})
  run(${compile} ${EXAMPLES}/quick_start.c -o ${WORK}/quick_start ${flags} -lm
      -Wl,-rpath,${libdir})
  run(${compile} ${SOURCE}/own_key.c -o ${WORK}/own_key ${flags} -Wl,-rpath,${libdir})
  run_programs(${WORK})
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
