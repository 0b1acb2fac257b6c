// SPDX-License-Identifier: MIT
// The OBS Studio module: one transition, "Diamond Fade", drawn by an effect
// file on the bytes of OBS's two scene pictures. Its labels are in
// data/locale/, its presets in data/presets.json (the presets every host
// ships).
#include <obs-module.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host_choices.h"
#include "module_choices.h"
#include "shader_blend.h"
#include "top_down_transition.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("diamond-fade", "en-US")

using diamond::kMaxCells;
using diamond::kMinCells;
using diamond::PatternChoicesOf;
using diamond::PictureChoicesFromHostValues;
using diamond::TransitionChoices;
using diamond::TransitionEasing;

namespace {

constexpr const char* kEffectFile = "diamond_fade_transition.effect";
constexpr const char* kPresetsFile = "presets.json";

constexpr const char* kReverseSetting = "reverse";
constexpr const char* kSwapSetting = "swap_inputs";
// Picking one sets the choices below; it is then back at "" (none picked),
// so that opening the properties again, which runs the list's callback,
// changes nothing.
constexpr const char* kPresetSetting = "preset";
// The transition's choices, after OBS's own two.
constexpr const char* kSoftnessSetting = "softness";
constexpr const char* kOuterFirstSetting = "outer_first";
constexpr const char* kRingsSetting = "rings";
constexpr const char* kCentreXSetting = "centre_x";
constexpr const char* kCentreYSetting = "centre_y";
constexpr const char* kEasingSetting = "easing";
// The defaults of the fractions (the plug-in's own picture); Rings' and
// Easing's are TransitionChoices'.
constexpr double kDefaultSoftness = 0.0;
constexpr double kDefaultCentre = 0.5;

// The presets file names easings as the other hosts do; the list's values
// are TransitionEasing's.
struct EasingName {
  const char* name;
  TransitionEasing easing;
};
constexpr EasingName kEasingNames[] = {{"linear", TransitionEasing::kLinear},
                                       {"ease-in", TransitionEasing::kIn},
                                       {"ease-out", TransitionEasing::kOut},
                                       {"ease-in-out", TransitionEasing::kInOut}};

// The shader's uniforms, by their names in the effect file.
struct ShaderParams {
  gs_eparam_t* tex_a;
  gs_eparam_t* tex_b;
  gs_eparam_t* frame_width;
  gs_eparam_t* frame_height;
  gs_eparam_t* cells;
  gs_eparam_t* centre_x;
  gs_eparam_t* centre_y;
  gs_eparam_t* softness;
  gs_eparam_t* outer_first;
  gs_eparam_t* weight_first;
  gs_eparam_t* weight_other;
};

struct DiamondFade {
  obs_source_t* source = nullptr;
  // Null when the effect file is missing or does not compile: the
  // transition then cuts to the nearer scene (RenderNearerScene).
  gs_effect_t* effect = nullptr;
  ShaderParams params{};
  // PackModuleChoices of the settings: stored whole by the update, loaded
  // whole by the drawing, on their own threads.
  std::atomic<uint64_t> choices{PackModuleChoices(ModuleChoices{})};
};

const char* TransitionName(void*) {
  return obs_module_text("DiamondFade");
}

gs_effect_t* LoadEffect() {
  char* file = obs_module_file(kEffectFile);
  if (file == nullptr) {
    blog(LOG_ERROR,
         "[diamond-fade] %s is not in the module's data folder: Diamond Fade cuts to the nearer "
         "scene at half-way instead of drawing its diamonds",
         kEffectFile);
    return nullptr;
  }
  obs_enter_graphics();
  gs_effect_t* effect = gs_effect_create_from_file(file, nullptr);
  obs_leave_graphics();
  if (effect == nullptr) {
    blog(LOG_ERROR,
         "[diamond-fade] %s does not compile: Diamond Fade cuts to the nearer scene at half-way "
         "instead of drawing its diamonds",
         file);
  }
  bfree(file);
  return effect;
}

ShaderParams ParamsOf(gs_effect_t* effect) {
  auto param = [effect](const char* name) { return gs_effect_get_param_by_name(effect, name); };
  return ShaderParams{param("tex_a"),        param("tex_b"),       param("frame_width"),
                      param("frame_height"), param("cells"),       param("centre_x"),
                      param("centre_y"),     param("softness"),    param("outer_first"),
                      param("weight_first"), param("weight_other")};
}

// A number setting as a double, whichever kind of number OBS holds (a JSON
// 1e20 is a real, which OBS's integer read turns into INT64_MIN); a value
// that is not a number at all is the default. The core then clamps it.
double NumberSetting(obs_data_t* settings, const char* name, double fallback) {
  obs_data_item_t* item = obs_data_item_byname(settings, name);
  const double value = item != nullptr && obs_data_item_gettype(item) == OBS_DATA_NUMBER
                           ? obs_data_item_get_double(item)
                           : fallback;
  obs_data_item_release(&item);
  return value;
}

ModuleChoices ChoicesOfSettings(obs_data_t* settings) {
  const TransitionChoices defaults{};
  ModuleChoices module{};
  module.playback.reverse = obs_data_get_bool(settings, kReverseSetting);
  module.playback.swap_inputs = obs_data_get_bool(settings, kSwapSetting);
  // The scene's picture is top-down, Centre Y a fraction from the top.
  module.choices = PatternChoicesOf(PictureChoicesFromHostValues(
      NumberSetting(settings, kSoftnessSetting, kDefaultSoftness),
      obs_data_get_bool(settings, kOuterFirstSetting),
      NumberSetting(settings, kRingsSetting, defaults.cells),
      NumberSetting(settings, kCentreXSetting, kDefaultCentre),
      NumberSetting(settings, kCentreYSetting, kDefaultCentre),
      EasingOfSetting(NumberSetting(settings, kEasingSetting, static_cast<int>(defaults.easing)))));
  return module;
}

void* CreateTransition(obs_data_t* settings, obs_source_t* source) {
  DiamondFade* fade = new DiamondFade;
  fade->source = source;
  fade->effect = LoadEffect();
  if (fade->effect != nullptr) fade->params = ParamsOf(fade->effect);
  fade->choices.store(PackModuleChoices(ChoicesOfSettings(settings)));
  return fade;
}

void DestroyTransition(void* data) {
  DiamondFade* fade = static_cast<DiamondFade*>(data);
  if (fade->effect != nullptr) {
    obs_enter_graphics();
    gs_effect_destroy(fade->effect);
    obs_leave_graphics();
  }
  delete fade;
}

void UpdateTransition(void* data, obs_data_t* settings) {
  static_cast<DiamondFade*>(data)->choices.store(PackModuleChoices(ChoicesOfSettings(settings)),
                                                 std::memory_order_release);
}

// Every default is the plug-in's own picture.
void TransitionDefaults(obs_data_t* settings) {
  const TransitionChoices defaults{};
  obs_data_set_default_bool(settings, kReverseSetting, false);
  obs_data_set_default_bool(settings, kSwapSetting, false);
  obs_data_set_default_string(settings, kPresetSetting, "");
  obs_data_set_default_double(settings, kSoftnessSetting, kDefaultSoftness);
  obs_data_set_default_bool(settings, kOuterFirstSetting, defaults.outer_first);
  obs_data_set_default_int(settings, kRingsSetting, defaults.cells);
  obs_data_set_default_double(settings, kCentreXSetting, kDefaultCentre);
  obs_data_set_default_double(settings, kCentreYSetting, kDefaultCentre);
  obs_data_set_default_int(settings, kEasingSetting, static_cast<int>(defaults.easing));
}

// The presets of data/presets.json that the module can set, each as the
// settings it gives (loaded once, with the module).
obs_data_t* g_presets = nullptr;

bool EasingOfName(const char* name, TransitionEasing* easing) {
  for (const EasingName& known : kEasingNames) {
    if (std::strcmp(known.name, name) == 0) {
      *easing = known.easing;
      return true;
    }
  }
  return false;
}

bool IsOneOf(const char* key, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::strcmp(key, name) == 0) return true;
  }
  return false;
}

// One value of a preset written into SETTINGS as the module's setting of the
// same key; what is wrong with it, or null.
const char* TakePresetValue(obs_data_item_t* item, obs_data_t* settings) {
  const char* key = obs_data_item_get_name(item);
  const obs_data_type type = obs_data_item_gettype(item);
  if (IsOneOf(key, {kSoftnessSetting, kRingsSetting, kCentreXSetting, kCentreYSetting})) {
    if (type != OBS_DATA_NUMBER) return "is not a number";
    obs_data_set_double(settings, key, obs_data_item_get_double(item));
    return nullptr;
  }
  if (IsOneOf(key, {kOuterFirstSetting})) {
    if (type != OBS_DATA_BOOLEAN) return "is not true or false";
    obs_data_set_bool(settings, key, obs_data_item_get_bool(item));
    return nullptr;
  }
  if (IsOneOf(key, {kEasingSetting})) {
    TransitionEasing easing = TransitionEasing::kLinear;
    if (type != OBS_DATA_STRING || !EasingOfName(obs_data_item_get_string(item), &easing)) {
      return "is not linear, ease-in, ease-out or ease-in-out";
    }
    obs_data_set_int(settings, key, static_cast<int>(easing));
    return nullptr;
  }
  return "is not a choice";
}

// One preset's values as the module's settings, or null (and why in the
// log) when a key is unknown or a value of the wrong kind: a preset is
// offered whole or not at all.
obs_data_t* PresetSettings(const char* name, obs_data_t* values) {
  obs_data_t* settings = obs_data_create();
  for (obs_data_item_t* item = obs_data_first(values); item != nullptr; obs_data_item_next(&item)) {
    const char* fault = TakePresetValue(item, settings);
    if (fault == nullptr) continue;
    blog(LOG_WARNING, "[diamond-fade] %s: preset \"%s\" left out: \"%s\" %s", kPresetsFile, name,
         obs_data_item_get_name(item), fault);
    obs_data_item_release(&item);
    obs_data_release(settings);
    return nullptr;
  }
  return settings;
}

void LoadPresets() {
  char* file = obs_module_file(kPresetsFile);
  obs_data_t* presets = file != nullptr ? obs_data_create_from_json_file(file) : nullptr;
  if (presets == nullptr) {
    blog(LOG_WARNING,
         "[diamond-fade] %s is missing from the module's data folder or not JSON: "
         "no presets to pick",
         kPresetsFile);
  }
  bfree(file);
  g_presets = obs_data_create();
  for (obs_data_item_t* item = obs_data_first(presets); item != nullptr;
       obs_data_item_next(&item)) {
    const char* name = obs_data_item_get_name(item);
    obs_data_t* values = obs_data_item_get_obj(item);
    obs_data_t* settings = values != nullptr ? PresetSettings(name, values) : nullptr;
    if (values == nullptr) {
      blog(LOG_WARNING, "[diamond-fade] %s: preset \"%s\" left out: not an object", kPresetsFile,
           name);
    }
    if (settings != nullptr) obs_data_set_obj(g_presets, name, settings);
    obs_data_release(settings);
    obs_data_release(values);
  }
  obs_data_release(presets);
}

// A preset sets every choice: its own values, the defaults for the rest.
// OBS's own two (Reverse, Swap inputs) stay as they are.
bool PresetPicked(obs_properties_t*, obs_property_t*, obs_data_t* settings) {
  const char* name = obs_data_get_string(settings, kPresetSetting);
  obs_data_t* values = name[0] != '\0' ? obs_data_get_obj(g_presets, name) : nullptr;
  if (values == nullptr) return false;
  for (const char* key : {kSoftnessSetting, kOuterFirstSetting, kRingsSetting, kCentreXSetting,
                          kCentreYSetting, kEasingSetting}) {
    obs_data_unset_user_value(settings, key);
  }
  obs_data_apply(settings, values);
  obs_data_release(values);
  obs_data_set_string(settings, kPresetSetting, "");
  return true;
}

obs_properties_t* TransitionProperties(void*) {
  obs_properties_t* properties = obs_properties_create();
  obs_properties_add_bool(properties, kReverseSetting, obs_module_text("Reverse"));
  obs_properties_add_bool(properties, kSwapSetting, obs_module_text("SwapInputs"));
  obs_property_t* preset =
      obs_properties_add_list(properties, kPresetSetting, obs_module_text("Preset"),
                              OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  obs_property_list_add_string(preset, obs_module_text("Preset.None"), "");
  // By name, whatever order OBS's settings keep them in; a preset's name is
  // the same in every host, its label the locale's (Preset.NAME), or the
  // name itself for a preset the locale does not know.
  std::vector<std::string> names;
  for (obs_data_item_t* item = obs_data_first(g_presets); item != nullptr;
       obs_data_item_next(&item)) {
    names.emplace_back(obs_data_item_get_name(item));
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const char* label = nullptr;
    if (!obs_module_get_string(("Preset." + name).c_str(), &label)) label = name.c_str();
    obs_property_list_add_string(preset, label, name.c_str());
  }
  obs_property_set_modified_callback(preset, PresetPicked);
  obs_properties_add_float_slider(properties, kSoftnessSetting, obs_module_text("Softness"), 0.0,
                                  1.0, 0.01);
  obs_properties_add_bool(properties, kOuterFirstSetting, obs_module_text("OuterRingFirst"));
  // Cells across, even: a step of 2 from 8.
  obs_properties_add_int_slider(properties, kRingsSetting, obs_module_text("Rings"), kMinCells,
                                kMaxCells, 2);
  obs_properties_add_float_slider(properties, kCentreXSetting, obs_module_text("CentreX"), 0.0, 1.0,
                                  0.01);
  obs_properties_add_float_slider(properties, kCentreYSetting, obs_module_text("CentreY"), 0.0, 1.0,
                                  0.01);
  obs_property_t* easing =
      obs_properties_add_list(properties, kEasingSetting, obs_module_text("Easing"),
                              OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  obs_property_list_add_int(easing, obs_module_text("Easing.Linear"),
                            static_cast<int>(TransitionEasing::kLinear));
  obs_property_list_add_int(easing, obs_module_text("Easing.In"),
                            static_cast<int>(TransitionEasing::kIn));
  obs_property_list_add_int(easing, obs_module_text("Easing.Out"),
                            static_cast<int>(TransitionEasing::kOut));
  obs_property_list_add_int(easing, obs_module_text("Easing.InOut"),
                            static_cast<int>(TransitionEasing::kInOut));
  return properties;
}

void SetUniforms(const ShaderParams& params, const ShaderFrame& frame, int32_t width,
                 int32_t height) {
  gs_effect_set_int(params.frame_width, width);
  gs_effect_set_int(params.frame_height, height);
  gs_effect_set_int(params.cells, frame.pattern.cells);
  gs_effect_set_int(params.centre_x, frame.pattern.centre_x);
  gs_effect_set_int(params.centre_y, frame.pattern.centre_y);
  gs_effect_set_int(params.softness, frame.pattern.softness);
  gs_effect_set_int(params.outer_first, frame.pattern.outer_first ? 1 : 0);
  gs_effect_set_int(params.weight_first, frame.weight_first);
  gs_effect_set_int(params.weight_other, frame.weight_other);
}

// OBS hands the outgoing scene's picture as `a`, the incoming one's as `b`.
void DrawFrame(void* data, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy) {
  DiamondFade* fade = static_cast<DiamondFade*>(data);
  // OBS's textures stay far below 2^31 on a side; larger ones clamp to a
  // size the shader shows an end point at.
  const int32_t width = static_cast<int32_t>(cx > INT32_MAX ? INT32_MAX : cx);
  const int32_t height = static_cast<int32_t>(cy > INT32_MAX ? INT32_MAX : cy);
  // One load: this frame's choices, all from the same update.
  const ModuleChoices now = UnpackModuleChoices(fade->choices.load(std::memory_order_acquire));
  const ShaderFrame frame =
      ShaderFrameOf(DrawnProgress(t, now.playback), width, height, now.choices);
  const bool swap = now.playback.swap_inputs;

  // The picture is defined on the bytes: the textures are read without sRGB
  // decoding and the bytes written back as they are, not blended with what
  // the target held.
  const bool previous_srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(false);
  gs_blend_state_push();
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);

  gs_effect_set_texture(fade->params.tex_a, swap ? b : a);
  gs_effect_set_texture(fade->params.tex_b, swap ? a : b);
  SetUniforms(fade->params, frame, width, height);
  while (gs_effect_loop(fade->effect, "Draw")) gs_draw_sprite(nullptr, 0, cx, cy);

  gs_blend_state_pop();
  gs_enable_framebuffer_srgb(previous_srgb);
}

// Without its effect the transition still keeps a picture on air: the
// nearer scene, drawn by OBS itself, as a frame without diamonds shows it.
void RenderNearerScene(DiamondFade* fade) {
  const ModuleChoices now = UnpackModuleChoices(fade->choices.load(std::memory_order_acquire));
  const bool incoming = IncomingSceneIsNearer(obs_transition_get_time(fade->source), now.playback);
  obs_transition_video_render_direct(fade->source,
                                     incoming ? OBS_TRANSITION_SOURCE_B : OBS_TRANSITION_SOURCE_A);
}

void RenderTransition(void* data, gs_effect_t*) {
  DiamondFade* fade = static_cast<DiamondFade*>(data);
  if (fade->effect == nullptr) {
    RenderNearerScene(fade);
    return;
  }
  obs_transition_video_render(fade->source, DrawFrame);
}

// The sound crossfades linearly, as in OBS's own fade.
float OutgoingVolume(void*, float t) {
  return 1.0f - t;
}
float IncomingVolume(void*, float t) {
  return t;
}

bool RenderAudio(void* data, uint64_t* ts_out, obs_source_audio_mix* audio, uint32_t mixers,
                 size_t channels, size_t sample_rate) {
  return obs_transition_audio_render(static_cast<DiamondFade*>(data)->source, ts_out, audio, mixers,
                                     channels, sample_rate, OutgoingVolume, IncomingVolume);
}

// The pictures are asked for as 8-bit sRGB whatever the canvas, since the
// transition is defined on 8-bit bytes; OBS converts the result for an HDR
// canvas.
gs_color_space ColorSpace(void*, size_t, const gs_color_space*) {
  return GS_CS_SRGB;
}

obs_source_info DescribeTransition() {
  obs_source_info info = {};
  info.id = "diamond_fade_transition";
  info.type = OBS_SOURCE_TYPE_TRANSITION;
  info.get_name = TransitionName;
  info.create = CreateTransition;
  info.destroy = DestroyTransition;
  info.update = UpdateTransition;
  info.get_defaults = TransitionDefaults;
  info.get_properties = TransitionProperties;
  info.video_render = RenderTransition;
  info.audio_render = RenderAudio;
  info.video_get_color_space = ColorSpace;
  return info;
}

}  // namespace

MODULE_EXPORT const char* obs_module_description(void) {
  return obs_module_text("Description");
}

bool obs_module_load(void) {
  // OBS reads the module's locale before it loads it; without the file every
  // label would show as its key, so the log says why.
  const char* name = nullptr;
  if (!obs_module_get_string("DiamondFade", &name)) {
    blog(LOG_WARNING,
         "[diamond-fade] data/locale/en-US.ini is missing from the module's data folder: its "
         "labels show as their keys");
  }
  LoadPresets();
  static const obs_source_info kTransition = DescribeTransition();
  obs_register_source(&kTransition);
  return true;
}

void obs_module_unload(void) {
  obs_data_release(g_presets);
  g_presets = nullptr;
}
