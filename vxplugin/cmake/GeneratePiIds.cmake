# Writes the plug-in interface's id enumerations (PiIds.h) from the one place where the ids are
# written down: the rows of the built-in message catalogue (TLX/Src/Nls/*.inc, each row
# NLS_ROW(id, "KEY", "text")) and, for the codes that have a name but no row, the shared name
# tables of common/Src. Run as a script at build time:
#   cmake -DNLS_DIR=... -DCOMMON_DIR=... -DOUTPUT=... -P GeneratePiIds.cmake
# An enumerator is the catalogue key; a name table adds its prefixed name only where the
# enumeration does not hold that name yet, so the catalogue wins wherever both speak.

foreach(var NLS_DIR COMMON_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "GeneratePiIds.cmake needs -D${var}=...")
  endif()
endforeach()

# The enumerations: name, C++ underlying type, key prefix, and the id range a row must lie in.
set(ENUMS _EVT_ID _OBJECT_TYPE _ERROR_CODE _UNITS _CONFIRMATION_ID _PROPERTY_ID _VALUE_ID
          _OPERATION_ID)
set(_EVT_ID_PREFIXES EVT_)
set(_OBJECT_TYPE_PREFIXES OBJ_)
set(_ERROR_CODE_PREFIXES ERR_)
set(_UNITS_PREFIXES UNITS_)
set(_CONFIRMATION_ID_PREFIXES CONFIRM_)
set(_PROPERTY_ID_PREFIXES PROP_)
set(_VALUE_ID_PREFIXES VAL_)
set(_OPERATION_ID_PREFIXES OP_)

foreach(e ${ENUMS})
  set(${e}_NAMES "")
  set(${e}_BODY "")
  set(${e}_TABLE "")
endforeach()

# Adds NAME = CODE to enumeration E unless E holds NAME already.
macro(add_id e name code)
  list(FIND ${e}_NAMES "${name}" _found)
  if(_found EQUAL -1)
    list(APPEND ${e}_NAMES "${name}")
    string(APPEND ${e}_BODY "    ${name} = ${code},\n")
    string(APPEND ${e}_TABLE "    {\"${name}\", ${name}},\n")
  endif()
endmacro()

# 1. The catalogue rows. Only the id and the key are read, so the texts (with their quotes,
#    semicolons and brackets) never enter a CMake list.
file(GLOB catalogue_files ${NLS_DIR}/*.inc)
list(SORT catalogue_files)
foreach(f ${catalogue_files})
  file(READ ${f} content)
  string(REGEX MATCHALL "\nNLS_ROW\\([0-9]+, \"[A-Za-z0-9_]+\"" rows "${content}")
  foreach(row ${rows})
    string(REGEX REPLACE "^\nNLS_ROW\\(([0-9]+), \"([A-Za-z0-9_]+)\"$" "\\1;\\2" parts "${row}")
    list(GET parts 0 code)
    list(GET parts 1 key)
    foreach(e ${ENUMS})
      foreach(prefix ${${e}_PREFIXES})
        if(key MATCHES "^${prefix}")
          add_id(${e} ${key} ${code})
        endif()
      endforeach()
    endforeach()
    # The title, heading and dialog-title rows 35000 to 35203 are label ids of properties too
    # (a property shows one of them through its NLS id).
    if(code GREATER_EQUAL 35000 AND code LESS_EQUAL 35203)
      add_id(_PROPERTY_ID ${key} ${code})
    endif()
  endforeach()
endforeach()

# 2. The name tables: codes named there without a catalogue row (0 SUCCESS, the SMTP failures, the
#    unnamed placeholders 1 UNDEFINED, ...).
function(read_table file out)
  file(READ ${COMMON_DIR}/${file} content)
  string(REGEX MATCHALL "{-?[0-9]+, \"[A-Za-z0-9_]+\"}" entries "${content}")
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

macro(add_table e file prefix low high)
  read_table(${file} entries)
  foreach(entry ${entries})
    string(REGEX REPLACE "^{(-?[0-9]+), \"([A-Za-z0-9_]+)\"}$" "\\1;\\2" parts "${entry}")
    list(GET parts 0 code)
    list(GET parts 1 name)
    if(code GREATER_EQUAL ${low} AND code LESS_EQUAL ${high})
      if(name MATCHES "^${prefix}")
        add_id(${e} ${name} ${code})
      else()
        add_id(${e} ${prefix}${name} ${code})
      endif()
    endif()
  endforeach()
endmacro()

add_table(_ERROR_CODE ErrorCodeNameMap.h ERR_ 0 2147483647)
add_table(_EVT_ID EventNameMap.h EVT_ 0 2147483647)
add_table(_OPERATION_ID OperationNameMap.h OP_ 0 2147483647)
add_table(_VALUE_ID PropertyValueNameMap.h VAL_ 1 2147483647)
add_table(_PROPERTY_ID RuiTagNameMap.h PROP_ 30000 34999)

# 3. The header.
set(text "// Generated at build time by vxplugin/cmake/GeneratePiIds.cmake from the catalogue rows\n")
string(APPEND text "// (TLX/Src/Nls/*.inc) and the name tables (common/Src). Do not edit: change the rows.\n")
string(APPEND text "#pragma once\n\n#include <cstdint>\n\nnamespace PI {\n\n")
foreach(e ${ENUMS})
  string(APPEND text "enum ${e} : std::int32_t {\n${${e}_BODY}};\n\n")
endforeach()
string(APPEND text "// Every enumerator with its name, for look-ups by name and for the tests.\n")
string(APPEND text "struct IdName {\n    const char* name;\n    std::int32_t id;\n};\n\n")
string(APPEND text "namespace Ids {\n")
foreach(e ${ENUMS})
  string(REGEX REPLACE "^_" "" short ${e})
  string(APPEND text "inline constexpr IdName ${short}[] = {\n${${e}_TABLE}};\n")
endforeach()
string(APPEND text "} // namespace Ids\n\n} // namespace PI\n")

# Rewrite only on a change, so that dependants are not rebuilt for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
