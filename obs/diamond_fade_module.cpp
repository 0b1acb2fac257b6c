// SPDX-License-Identifier: MIT
// The OBS Studio module: one transition, "Diamond Fade", drawn by an effect
// file on the bytes of OBS's two scene pictures.
#include <obs-module.h>

#include "shader_blend.h"

OBS_DECLARE_MODULE()

namespace {

constexpr const char* kReverseSetting = "reverse";
constexpr const char* kSwapSetting = "swap_inputs";

struct DiamondFade {
  obs_source_t* source = nullptr;
  gs_effect_t* effect = nullptr;
  gs_eparam_t* tex_a = nullptr;
  gs_eparam_t* tex_b = nullptr;
  gs_eparam_t* frame_width = nullptr;
  gs_eparam_t* frame_height = nullptr;
  gs_eparam_t* first_half = nullptr;
  gs_eparam_t* weight_b = nullptr;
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

void ReadChoices(DiamondFade* fade, obs_data_t* settings) {
  fade->choices.reverse = obs_data_get_bool(settings, kReverseSetting);
  fade->choices.swap_inputs = obs_data_get_bool(settings, kSwapSetting);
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
  fade->tex_a = gs_effect_get_param_by_name(effect, "tex_a");
  fade->tex_b = gs_effect_get_param_by_name(effect, "tex_b");
  fade->frame_width = gs_effect_get_param_by_name(effect, "frame_width");
  fade->frame_height = gs_effect_get_param_by_name(effect, "frame_height");
  fade->first_half = gs_effect_get_param_by_name(effect, "first_half");
  fade->weight_b = gs_effect_get_param_by_name(effect, "weight_b");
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

void TransitionDefaults(obs_data_t* settings) {
  obs_data_set_default_bool(settings, kReverseSetting, false);
  obs_data_set_default_bool(settings, kSwapSetting, false);
}

obs_properties_t* TransitionProperties(void*) {
  obs_properties_t* properties = obs_properties_create();
  obs_properties_add_bool(properties, kReverseSetting, "Reverse");
  obs_properties_add_bool(properties, kSwapSetting, "Swap inputs");
  return properties;
}

// OBS hands the outgoing scene's picture as `a`, the incoming one's as `b`.
void DrawFrame(void* data, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy) {
  DiamondFade* fade = static_cast<DiamondFade*>(data);
  const int32_t width = static_cast<int32_t>(cx);
  const int32_t height = static_cast<int32_t>(cy);
  const ShaderBlend blend = ShaderBlendOf(DrawnProgress(t, fade->choices), width, height);
  const bool swap = fade->choices.swap_inputs;

  // The picture is defined on the bytes: the textures are read without sRGB
  // decoding and the bytes written back as they are, not blended with what
  // the target held.
  const bool previous_srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(false);
  gs_blend_state_push();
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);

  gs_effect_set_texture(fade->tex_a, swap ? b : a);
  gs_effect_set_texture(fade->tex_b, swap ? a : b);
  gs_effect_set_int(fade->frame_width, width);
  gs_effect_set_int(fade->frame_height, height);
  gs_effect_set_int(fade->first_half, blend.first_half ? 1 : 0);
  gs_effect_set_int(fade->weight_b, blend.weight_b);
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
