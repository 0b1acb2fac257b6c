# SPDX-License-Identifier: MIT
# The choices' schema (resources/choices.json: names, labels, ranges,
# defaults, the easing names) and the presets every host ships
# (resources/presets.json) as one C++ header, made at configure time, so
# that the adapters built here (frei0r, OpenFX) state none of it themselves.
# Each preset is written whole: the choices it leaves out at their defaults.

function(diamond_cxx_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A JSON value as C++ text: true/false for booleans, the number as written.
function(diamond_cxx_value json out)
  string(JSON type TYPE "${json}" ${ARGN})
  string(JSON value GET "${json}" ${ARGN})
  if(type STREQUAL "BOOLEAN")
    if(value)
      set(value "true")
    else()
      set(value "false")
    endif()
  elseif(type STREQUAL "STRING")
    diamond_cxx_string("${value}" value)
  elseif(NOT type STREQUAL "NUMBER")
    message(FATAL_ERROR "choices: ${ARGN} is a ${type}, not a number, a bool or a name")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# CamelCase of a snake_case name: outer_first is OuterFirst.
function(diamond_camel name out)
  string(REPLACE "_" ";" words "${name}")
  set(camel "")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND camel "${first}${rest}")
  endforeach()
  set(${out} "${camel}" PARENT_SCOPE)
endfunction()

function(diamond_choices_schema schema presets output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema} ${presets})
  file(READ ${schema} json)
  file(READ ${presets} table)
  set(lines "")
  string(JSON count LENGTH "${json}" choices)
  math(EXPR last "${count} - 1")
  set(names "")
  foreach(index RANGE ${last})
    string(JSON name GET "${json}" choices ${index} name)
    string(JSON kind GET "${json}" choices ${index} kind)
    list(APPEND names ${name})
    diamond_camel(${name} camel)
    string(JSON label GET "${json}" choices ${index} label)
    diamond_cxx_string("${label}" label)
    string(APPEND lines "constexpr const char* k${camel}Name = \"${name}\";\n"
                        "constexpr const char* k${camel}Label = ${label};\n")
    diamond_cxx_value("${json}" fallback choices ${index} default)
    set(default_${name} "${fallback}")
    if(kind STREQUAL "number")
      diamond_cxx_value("${json}" low choices ${index} min)
      diamond_cxx_value("${json}" high choices ${index} max)
      string(APPEND lines "constexpr double k${camel}Min = ${low};\n"
                          "constexpr double k${camel}Max = ${high};\n"
                          "constexpr double k${camel}Default = ${fallback};\n")
    elseif(kind STREQUAL "count")
      diamond_cxx_value("${json}" low choices ${index} min)
      diamond_cxx_value("${json}" high choices ${index} max)
      diamond_cxx_value("${json}" step choices ${index} step)
      string(APPEND lines "constexpr int k${camel}Min = ${low};\n"
                          "constexpr int k${camel}Max = ${high};\n"
                          "constexpr int k${camel}Step = ${step};\n"
                          "constexpr int k${camel}Default = ${fallback};\n")
    elseif(kind STREQUAL "bool")
      string(APPEND lines "constexpr bool k${camel}Default = ${fallback};\n")
    elseif(kind STREQUAL "name")
      # The options in their order, which is the renderer's enum order.
      string(JSON options LENGTH "${json}" choices ${index} options)
      math(EXPR last_option "${options} - 1")
      set(option_names "")
      set(option_labels "")
      set(default_index -1)
      foreach(option RANGE ${last_option})
        diamond_cxx_value("${json}" option_name choices ${index} options ${option} name)
        diamond_cxx_value("${json}" option_label choices ${index} options ${option} label)
        list(APPEND option_names "${option_name}")
        list(APPEND option_labels "${option_label}")
        if(option_name STREQUAL fallback)
          set(default_index ${option})
        endif()
        string(JSON plain GET "${json}" choices ${index} options ${option} name)
        set(option_${name}_${plain} ${option})
      endforeach()
      if(default_index LESS 0)
        message(FATAL_ERROR "choices: ${name}'s default is not one of its options")
      endif()
      set(default_${name} ${default_index})
      list(JOIN option_names ", " option_names)
      list(JOIN option_labels ", " option_labels)
      string(APPEND lines "constexpr const char* k${camel}Names[] = {${option_names}};\n"
                          "constexpr const char* k${camel}Labels[] = {${option_labels}};\n"
                          "constexpr int k${camel}Count = ${options};\n"
                          "constexpr int k${camel}Default = ${default_index};\n")
    else()
      message(FATAL_ERROR "choices: ${name} has a kind this build does not know: ${kind}")
    endif()
    set(kind_${name} ${kind})
  endforeach()
  if(NOT names STREQUAL "softness;outer_first;rings;centre_x;centre_y;easing")
    message(FATAL_ERROR "choices: the hosts take softness, outer_first, rings, centre_x, "
                        "centre_y and easing in this order, not ${names}")
  endif()

  foreach(field name label none none_label)
    diamond_cxx_value("${json}" value preset ${field})
    diamond_camel(${field} camel)
    string(APPEND lines "constexpr const char* kPreset${camel} = ${value};\n")
  endforeach()

  # The presets, each with every choice, in the file's order (CMake lists an
  # object's members sorted): a preset is a name before an object, and the
  # presets' own values hold no object.
  string(JSON preset_count LENGTH "${table}")
  string(REGEX MATCHALL "\"[^\"]+\"[ \t\r\n]*:[ \t\r\n]*{" keys "${table}")
  list(LENGTH keys key_count)
  if(NOT key_count EQUAL preset_count)
    message(FATAL_ERROR "presets: ${presets} should be one object of objects")
  endif()
  set(rows "")
  set(preset_names "")
  foreach(key IN LISTS keys)
    string(REGEX REPLACE "^\"([^\"]+)\".*" "\\1" preset "${key}")
    set(values "")
    foreach(name IN LISTS names)
      string(JSON value ERROR_VARIABLE missing GET "${table}" ${preset} ${name})
      if(missing)
        set(value "${default_${name}}")
      elseif(kind_${name} STREQUAL "name")
        if(NOT DEFINED option_${name}_${value})
          message(FATAL_ERROR "presets: ${preset}'s ${name} ${value} is not one of its options")
        endif()
        set(value ${option_${name}_${value}})
      else()
        diamond_cxx_value("${table}" value ${preset} ${name})
      endif()
      list(APPEND values "${value}")
    endforeach()
    list(JOIN values ", " values)
    # A preset's label is its name, capitalised.
    string(SUBSTRING "${preset}" 0 1 initial)
    string(SUBSTRING "${preset}" 1 -1 rest)
    string(TOUPPER "${initial}" initial)
    list(APPEND rows "    {\"${preset}\", \"${initial}${rest}\", ${values}},")
    list(APPEND preset_names "${preset}")
  endforeach()
  # The names for a sentence: "a, b or c".
  list(POP_BACK preset_names final_name)
  list(JOIN preset_names ", " names_text)
  if(names_text)
    set(names_text "${names_text} or ${final_name}")
  else()
    set(names_text "${final_name}")
  endif()
  list(JOIN rows "\n" rows)
  file(CONFIGURE OUTPUT ${output} CONTENT [=[
// Made by the build from resources/choices.json and resources/presets.json
// (cmake/ChoicesSchema.cmake): edit those, not this.
#pragma once

namespace choice_schema {

@lines@

// A preset with every choice: those it leaves out at their defaults. The
// easing is its option's index; the label is the name, capitalised.
struct Preset {
  const char* name;
  const char* label;
  double softness;
  bool outer_first;
  int rings;
  double centre_x;
  double centre_y;
  int easing;
};

constexpr Preset kPresets[] = {
@rows@
};
constexpr int kPresetCount = sizeof kPresets / sizeof kPresets[0];

// The presets' names for a sentence, as a literal to join others.
#define DIAMOND_PRESET_NAMES_TEXT "@names_text@"

}  // namespace choice_schema
]=] @ONLY)
endfunction()
