# SPDX-License-Identifier: MIT
# Kdenlive's preset file for the composition, made at configure time from the
# presets every host ships (resources/presets.json), in the shape Kdenlive
# 22.12 reads (AssetParameterModel::loadPreset): an array of one-key
# objects, each preset an array of {"name", "value"} with the values as the
# plug-in's parameters take them. Every preset sets all six choices, so that
# picking one in Kdenlive undoes the one picked before.

# The plug-in's value of a choice from the preset table's.
function(diamond_kdenlive_value name json_value out)
  if(name STREQUAL "rings")
    # Cells across / 64, written exactly: 1/64 is 0.015625.
    math(EXPR millionths "${json_value} * 15625")
    if(millionths EQUAL 1000000)
      set(text "1")
    else()
      string(LENGTH "${millionths}" digits)
      math(EXPR zeros "6 - ${digits}")
      string(REPEAT "0" ${zeros} padding)
      string(REGEX REPLACE "0+$" "" fraction "${padding}${millionths}")
      set(text "0.${fraction}")
    endif()
  elseif(name STREQUAL "outer_first")
    if(json_value)
      set(text "1")
    else()
      set(text "0")
    endif()
  else()
    set(text "${json_value}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(diamond_kdenlive_presets table output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} json)
  set(choices softness outer_first rings centre_x centre_y easing)
  set(defaults 0 0 8 0.5 0.5 linear)
  string(JSON count LENGTH "${json}")
  math(EXPR last "${count} - 1")
  set(entries "")
  foreach(index RANGE ${last})
    string(JSON preset MEMBER "${json}" ${index})
    set(parameters "")
    foreach(name default IN ZIP_LISTS choices defaults)
      string(JSON value ERROR_VARIABLE missing GET "${json}" ${preset} ${name})
      if(missing)
        set(value ${default})
      endif()
      diamond_kdenlive_value(${name} "${value}" text)
      list(APPEND parameters "            {\"name\": \"${name}\", \"value\": \"${text}\"}")
    endforeach()
    list(JOIN parameters ",\n" parameters)
    list(APPEND entries "    {\n        \"${preset}\": [\n${parameters}\n        ]\n    }")
  endforeach()
  list(JOIN entries ",\n" entries)
  file(CONFIGURE OUTPUT ${output} CONTENT "[\n${entries}\n]\n" @ONLY)
endfunction()
