# SPDX-License-Identifier: MIT
# diamondfade-luma's presets, made at configure time from the presets every
# host ships (resources/presets.json): each preset as the command's own
# options, so that its values pass through the options' own checks when it
# is picked. A key that is not a choice, or a value of the wrong JSON type,
# stops the configure step with the file named. A map holds no time, so a
# preset's easing is left out.

function(diamond_luma_option_text name json_type json_value out)
  set(wanted_number softness rings centre_x centre_y)
  if(name IN_LIST wanted_number AND NOT json_type STREQUAL "NUMBER")
    set(problem "a number")
  elseif(name STREQUAL "outer_first" AND NOT json_type STREQUAL "BOOLEAN")
    set(problem "true or false")
  elseif(name STREQUAL "easing" AND NOT json_type STREQUAL "STRING")
    set(problem "a name")
  endif()
  if(DEFINED problem)
    message(FATAL_ERROR "${DIAMOND_LUMA_PRESETS_TABLE}: ${name}: ${json_value} is not ${problem}")
  endif()
  set(${out} "${json_value}" PARENT_SCOPE)
endfunction()

function(diamond_luma_presets table output)
  set(DIAMOND_LUMA_PRESETS_TABLE ${table})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} json)
  set(known softness outer_first rings centre_x centre_y easing)
  string(JSON count ERROR_VARIABLE unreadable LENGTH "${json}")
  if(unreadable)
    message(FATAL_ERROR "${table}: does not parse as JSON: ${unreadable}")
  endif()
  set(entries "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON preset MEMBER "${json}" ${index})
      string(JSON keys LENGTH "${json}" ${preset})
      set(options "")
      set(centre_x "")
      set(centre_y "")
      if(keys GREATER 0)
        math(EXPR last_key "${keys} - 1")
        foreach(key_index RANGE ${last_key})
          string(JSON key MEMBER "${json}" ${preset} ${key_index})
          if(NOT key IN_LIST known)
            message(FATAL_ERROR "${table}: preset \"${preset}\": unknown key \"${key}\"")
          endif()
          string(JSON type TYPE "${json}" ${preset} ${key})
          string(JSON value GET "${json}" ${preset} ${key})
          diamond_luma_option_text(${key} ${type} "${value}" text)
          if(key STREQUAL "softness")
            list(APPEND options "\"--softness\"" "\"${text}\"")
          elseif(key STREQUAL "rings")
            list(APPEND options "\"--rings\"" "\"${text}\"")
          elseif(key STREQUAL "outer_first")
            if(text)
              list(APPEND options "\"--outer-first\"")
            endif()
          elseif(key STREQUAL "centre_x" OR key STREQUAL "centre_y")
            set(${key} "${text}")
          endif()
        endforeach()
      endif()
      if(NOT centre_x STREQUAL "" OR NOT centre_y STREQUAL "")
        if(centre_x STREQUAL "")
          set(centre_x 0.5)
        endif()
        if(centre_y STREQUAL "")
          set(centre_y 0.5)
        endif()
        list(APPEND options "\"--centre\"" "\"${centre_x},${centre_y}\"")
      endif()
      list(APPEND options "nullptr")
      list(JOIN options ", " options)
      list(APPEND entries "    {\"${preset}\", {${options}}},")
    endforeach()
  endif()
  list(JOIN entries "\n" entries)
  file(CONFIGURE OUTPUT ${output} CONTENT "// Made by the build from resources/presets.json (tools/luma/presets.cmake).
#pragma once

// Each preset as the options it stands for, ended by nullptr.
struct LumaPreset {
  const char* name;
  const char* options[8];
};

constexpr LumaPreset kLumaPresets[] = {
@entries@
};
" @ONLY)
endfunction()
