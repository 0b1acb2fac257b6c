# SPDX-License-Identifier: MIT
# Kdenlive's preset file for the composition, made at configure time from the
# presets every host ships (resources/presets.json), in the shape Kdenlive
# 22.12 reads (AssetParameterModel::loadPreset): an array of one-key
# objects, each preset an array of {"name", "value"} with the values as the
# plug-in's parameters take them (rings the count of cells). Every preset sets
# all six choices, the defaults from resources/choices.json, and the preset
# list to none, so that picking one in Kdenlive undoes what was picked
# before.

# The plug-in's value of a choice from the preset table's.
function(diamond_kdenlive_value name json_value out)
  if(name STREQUAL "outer_first")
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

function(diamond_kdenlive_presets schema table output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema} ${table})
  file(READ ${schema} schema_json)
  file(READ ${table} json)
  set(choices "")
  set(defaults "")
  string(JSON count LENGTH "${schema_json}" choices)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON name GET "${schema_json}" choices ${index} name)
    string(JSON value GET "${schema_json}" choices ${index} default)
    list(APPEND choices ${name})
    list(APPEND defaults "${value}")
  endforeach()
  string(JSON preset_choice GET "${schema_json}" preset name)
  string(JSON no_preset GET "${schema_json}" preset none)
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
    list(APPEND parameters
         "            {\"name\": \"${preset_choice}\", \"value\": \"${no_preset}\"}")
    list(JOIN parameters ",\n" parameters)
    list(APPEND entries "    {\n        \"${preset}\": [\n${parameters}\n        ]\n    }")
  endforeach()
  list(JOIN entries ",\n" entries)
  file(CONFIGURE OUTPUT ${output} CONTENT "[\n${entries}\n]\n" @ONLY)
endfunction()
