// SPDX-License-Identifier: MIT
// The OBS Studio module: one transition, "Diamond Fade", drawn by an effect
// file on the bytes of OBS's two scene pictures.
#include <obs-module.h>

#include <cstdint>

#include "shader_blend.h"
#include "top_down_transition.h"

OBS_DECLARE_MODULE()

namespace {

constexpr const char* kReverseSetting = "reverse";
constexpr const char* kSwapSetting = "swap_inputs";
// The transition's choices, after OBS's own two.
constexpr const char* kSoftnessSetting = "softness";
constexpr const char* kOuterFirstSetting = "outer_first";
constexpr const char* kRingsSetting = "rings";
constexpr const char* kCentreXSetting = "centre_x";
constexpr const char* kCentreYSetting = "centre_y";
constexpr const char* kEasingSetting = "easing";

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
  gs_effect_t* effect = nullptr;
  ShaderParams params{};
  PlaybackChoices playback{};
  // In the pattern's row order, as the shader takes them.
  TransitionChoices choices{};
};

const char* TransitionName(void*) {
  return "Diamond Fade";
}

gs_effect_t* LoadEffect() {
  char* file = obs_module_file("diamond_fade_transition.effect");
  if (file == nullptr) return nullptr;
  obs_enter_graphics();
  gs_effect_t* effect = gs_effect_create_from_file(file, nullptr);
  obs_leave_graphics();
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

// The easing setting as the core's host value: one past int32_t's range
// must not wrap onto a known easing.
int32_t EasingValue(long long setting) {
  return setting >= 0 && setting <= INT32_MAX ? static_cast<int32_t>(setting) : -1;
}

void ReadChoices(DiamondFade* fade, obs_data_t* settings) {
  fade->playback.reverse = obs_data_get_bool(settings, kReverseSetting);
  fade->playback.swap_inputs = obs_data_get_bool(settings, kSwapSetting);
  // The scene's picture is top-down, Centre Y a fraction from the top.
  fade->choices =
      PatternChoicesOfTopDownHost(obs_data_get_double(settings, kSoftnessSetting),
                                  obs_data_get_bool(settings, kOuterFirstSetting),
                                  static_cast<double>(obs_data_get_int(settings, kRingsSetting)),
                                  obs_data_get_double(settings, kCentreXSetting),
                                  obs_data_get_double(settings, kCentreYSetting),
                                  EasingValue(obs_data_get_int(settings, kEasingSetting)));
}

void* CreateTransition(obs_data_t* settings, obs_source_t* source) {
  gs_effect_t* effect = LoadEffect();
  if (effect == nullptr) {
    blog(LOG_ERROR, "[diamond-fade] diamond_fade_transition.effect is missing or does not compile");
    return nullptr;
  }
  DiamondFade* fade = new DiamondFade;
  fade->source = source;
  fade->effect = effect;
  fade->params = ParamsOf(effect);
  ReadChoices(fade, settings);
  return fade;
}

void DestroyTransition(void* data) {
  DiamondFade* fade = static_cast<DiamondFade*>(data);
  obs_enter_graphics();
  gs_effect_destroy(fade->effect);
  obs_leave_graphics();
  delete fade;
}

void UpdateTransition(void* data, obs_data_t* settings) {
  ReadChoices(static_cast<DiamondFade*>(data), settings);
}

// Every default is the plug-in's own picture.
void TransitionDefaults(obs_data_t* settings) {
  const TransitionChoices defaults{};
  obs_data_set_default_bool(settings, kReverseSetting, false);
  obs_data_set_default_bool(settings, kSwapSetting, false);
  obs_data_set_default_double(settings, kSoftnessSetting, 0.0);
  obs_data_set_default_bool(settings, kOuterFirstSetting, defaults.outer_first);
  obs_data_set_default_int(settings, kRingsSetting, defaults.cells);
  obs_data_set_default_double(settings, kCentreXSetting, 0.5);
  obs_data_set_default_double(settings, kCentreYSetting, 0.5);
  obs_data_set_default_int(settings, kEasingSetting, static_cast<int>(defaults.easing));
}

obs_properties_t* TransitionProperties(void*) {
  obs_properties_t* properties = obs_properties_create();
  obs_properties_add_bool(properties, kReverseSetting, "Reverse");
  obs_properties_add_bool(properties, kSwapSetting, "Swap inputs");
  obs_properties_add_float_slider(properties, kSoftnessSetting, "Softness", 0.0, 1.0, 0.01);
  obs_properties_add_bool(properties, kOuterFirstSetting, "Outer ring first");
  // Cells across, even: a step of 2 from 8.
  obs_properties_add_int_slider(properties, kRingsSetting, "Rings", kMinCells, kMaxCells, 2);
  obs_properties_add_float_slider(properties, kCentreXSetting, "Centre X", 0.0, 1.0, 0.01);
  obs_properties_add_float_slider(properties, kCentreYSetting, "Centre Y", 0.0, 1.0, 0.01);
  obs_property_t* easing = obs_properties_add_list(properties, kEasingSetting, "Easing",
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  obs_property_list_add_int(easing, "Linear", static_cast<int>(TransitionEasing::kLinear));
  obs_property_list_add_int(easing, "Ease in", static_cast<int>(TransitionEasing::kIn));
  obs_property_list_add_int(easing, "Ease out", static_cast<int>(TransitionEasing::kOut));
  obs_property_list_add_int(easing, "Ease in-out", static_cast<int>(TransitionEasing::kInOut));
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
  const ShaderFrame frame =
      ShaderFrameOf(DrawnProgress(t, fade->playback), width, height, fade->choices);
  const bool swap = fade->playback.swap_inputs;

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

void RenderTransition(void* data, gs_effect_t*) {
  obs_transition_video_render(static_cast<DiamondFade*>(data)->source, DrawFrame);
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
  return "Diamond Fade: fades the incoming scene in through concentric diamonds.";
}

bool obs_module_load(void) {
  static const obs_source_info kTransition = DescribeTransition();
  obs_register_source(&kTransition);
  return true;
}
