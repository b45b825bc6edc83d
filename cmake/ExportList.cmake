# The names of cmake/exported_symbols.txt (or another list of that form) as a CMake list: one
# name a line, blank lines and lines starting with # left out. Used by the build for the version
# script and by the symbol tests (script mode).
function(brix_read_export_list list_file out_var)
  file(STRINGS ${list_file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
      list(APPEND names ${line})
    endif()
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()
