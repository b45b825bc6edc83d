cmake_minimum_required(VERSION 3.25)
# Every C library, maths and loader function libBrixCore.so imports is one Android has at API
# level 21 (the allow-list android_api21_imports.txt), so that an NDK build for API 21 loads on
# such a phone instead of failing with "cannot locate symbol".
#
# The host build links the C++ runtime dynamically and an NDK build links it into the library
# (c++_static), so the runtime's own names (_Z..., __gxx_personality_v0, _Unwind_*, __cxa_*
# but the exit hooks) and the toolchain's weak hooks are set aside here; the runtime built for
# API 21 imports only what that level has. __tls_get_addr is the host's ELF thread-local access:
# an NDK build below API 29 emulates thread-locals instead (__emutls_get_address, linked into the
# library), so the library's one thread-local needs nothing from the phone's libc.
#
# -DLIBRARY, -DNM, -DLIST.
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE imports
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

file(STRINGS ${LIST} lines)
set(allowed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
    list(APPEND allowed ${CMAKE_MATCH_1})
  endif()
endforeach()

string(REPLACE "\n" ";" imports "${imports}")
set(refused "")
set(checked 0)
foreach(line IN LISTS imports)
  if(NOT line MATCHES "^ +[UwvV] +([A-Za-z_][A-Za-z0-9_.]*)")
    continue()
  endif()
  string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
  if(name MATCHES "^(_Z|__gxx_personality_v0$|_Unwind_|_ITM_|__gmon_start__$|__tls_get_addr$)")
    continue()
  endif()
  if(name MATCHES "^__cxa_" AND NOT name MATCHES "^__cxa_(atexit|finalize)$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  if(NOT name IN_LIST allowed)
    list(APPEND refused ${name})
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "nm listed no import of ${LIBRARY}: its output was not understood")
endif()
if(refused)
  list(JOIN refused "\n  " refused)
  message(FATAL_ERROR "imports not on the API-21 list (${LIST}):\n  ${refused}")
endif()
message(STATUS "${checked} imports, all on the API-21 list")
