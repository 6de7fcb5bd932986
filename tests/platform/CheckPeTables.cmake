# Reads a Windows binary's import and export tables with objdump -p and fails on anything that a
# plain 32-bit Windows installation could not satisfy or a host would not find.
#
#   cmake -DOBJDUMP=... -DBINARY=... -DALLOWED_IMPORTS=KERNEL32.dll,msvcrt.dll
#         [-DEXPORT_NAME=quorv.dll] [-DEXPORTS=kmp_GetTestModule] -P CheckPeTables.cmake
#
# ALLOWED_IMPORTS: comma-separated, the only DLLs the binary may import (compared without regard
# to case, as Windows does). EXPORT_NAME: the library name the export table must carry.
# EXPORTS: the exact, complete list of exported names (no decoration such as @0).
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP BINARY ALLOWED_IMPORTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${BINARY} failed: ${result}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(imports "")
set(export_name "")
set(exports "")
set(section "")
foreach(line IN LISTS lines)
  if(line MATCHES "^The Import Tables")
    set(section imports)
  elseif(line MATCHES "^The Export Tables")
    set(section exports)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section export_names)
  elseif(line MATCHES "^The " OR line MATCHES "^PE File" OR line MATCHES "^Sections:" OR
         (section STREQUAL "export_names" AND line STREQUAL ""))
    # Any other table, or the end of the name list, ends the section being read.
    set(section "")
  endif()
  if(section STREQUAL "imports" AND line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "exports" AND line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
    set(export_name "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "export_names" AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(imports STREQUAL "")
  message(FATAL_ERROR "${BINARY}: no import table found (objdump output not understood)")
endif()
string(REPLACE "," ";" allowed "${ALLOWED_IMPORTS}")
string(TOLOWER "${allowed}" allowed)
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST allowed)
    message(FATAL_ERROR "${BINARY} imports ${dll}; only ${ALLOWED_IMPORTS} are allowed")
  endif()
endforeach()
message(STATUS "imports: ${imports}")

if(DEFINED EXPORT_NAME)
  if(NOT export_name STREQUAL EXPORT_NAME)
    message(FATAL_ERROR "${BINARY}: export table names the library \"${export_name}\", expected \"${EXPORT_NAME}\"")
  endif()
  message(STATUS "export table name: ${export_name}")
endif()
if(DEFINED EXPORTS)
  if(NOT exports STREQUAL EXPORTS)
    message(FATAL_ERROR "${BINARY} exports \"${exports}\", expected exactly \"${EXPORTS}\"")
  endif()
  message(STATUS "exports: ${exports}")
endif()
