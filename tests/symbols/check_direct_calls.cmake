cmake_minimum_required(VERSION 3.25)
# No call inside the library goes to one of its own exported names through the PLT: the
# library calls its exported functions under their hidden names (platform/export_alias.h), so
# those calls are direct and may be inlined. A PLT entry of an exported name means that some
# code of the core calls the exported name itself.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE dump_result)
if(NOT dump_result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "<[A-Za-z_][A-Za-z0-9_]*@plt>" plt_refs "${dump}")
list(REMOVE_DUPLICATES plt_refs)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportList.cmake)
brix_read_export_list(${LIST} exported)
set(through_plt "")
foreach(name IN LISTS exported)
  if("<${name}@plt>" IN_LIST plt_refs)
    list(APPEND through_plt ${name})
  endif()
endforeach()
if(through_plt)
  message(FATAL_ERROR "Called through the PLT inside the library: ${through_plt}")
endif()
message(STATUS "no exported name is called through the PLT")
