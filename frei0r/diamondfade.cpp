// SPDX-License-Identifier: MIT
// The frei0r entry points: a mixer2 transition in RGBA8888. Only the f0r_*
// functions are exported (exports.map).
#include <cstdlib>
#include <cstring>

#include "diamond/kernels.h"
#include "diamond_version.h"
#include "transition_instance.h"

// frei0r.h declares the entry points without an extern "C" guard of its own.
extern "C" {
#include <frei0r.h>
}

using diamond::ChooseRowKernel;
using diamond::CpuFeaturesNamedIn;
using diamond::TopDownFrameBytes;

namespace {

TransitionInstance* InstanceOf(f0r_instance_t instance) {
  return static_cast<TransitionInstance*>(instance);
}

}  // namespace

extern "C" {

int f0r_init(void) {
  // As in the DLL, DIAMONDFADE_DISABLE turns kernel tiers off, for tests and
  // benchmarks. Hosts call init again (MLT once per transition), but the
  // first call comes before any instance exists, so no frame is being drawn
  // while the kernel is chosen. A static's initialisation runs once (and
  // needs no pthread_once, whose symbol version is newer than the C library
  // of the hosts' older systems).
  static const bool kernel_chosen = [] {
    ChooseRowKernel(CpuFeaturesNamedIn(std::getenv("DIAMONDFADE_DISABLE")));
    return true;
  }();
  (void)kernel_chosen;
  return 1;  // GStreamer drops a plug-in whose init returns 0
}

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  // GStreamer names the element after `name` (frei0r-mixer-diamondfade);
  // MLT after the file name (frei0r.diamondfade).
  info->name = "DiamondFade";
  info->author = "Diamond Fade developers";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = DIAMOND_VERSION_MAJOR;
  info->minor_version = DIAMOND_VERSION_MINOR;
  info->num_params = kParameterCount;
  info->explanation = "Fades the incoming clip in through concentric diamonds.";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  const ParameterDescription* description = DescribeParameter(param_index);
  if (info == nullptr || description == nullptr) return;
  info->name = description->name;
  info->type = description->type;
  info->explanation = description->explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  return CreateInstance(width, height);
}

void f0r_destruct(f0r_instance_t instance) {
  delete InstanceOf(instance);
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  const ParameterDescription* description = DescribeParameter(param_index);
  if (instance == nullptr || param == nullptr || description == nullptr) return;
  if (description->type == F0R_PARAM_STRING) {
    // A string comes as a pointer to the host's char*, valid for this call.
    SetParameterText(*InstanceOf(instance), param_index, *static_cast<f0r_param_string*>(param));
    return;
  }
  // The other parameters are doubles in frei0r's ABI (f0r_param_bool is a
  // double).
  double value;
  std::memcpy(&value, param, sizeof value);
  SetParameterValue(*InstanceOf(instance), param_index, value);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  const ParameterDescription* description = DescribeParameter(param_index);
  if (instance == nullptr || param == nullptr || description == nullptr) return;
  if (description->type == F0R_PARAM_STRING) {
    // The host gets our copy: a static name, alive as long as the plug-in.
    *static_cast<const char**>(param) = ParameterText(*InstanceOf(instance), param_index);
    return;
  }
  const double value = ParameterValue(*InstanceOf(instance), param_index);
  std::memcpy(param, &value, sizeof value);
}

// Hosts call f0r_update2 on a mixer; a host that calls this anyway gets its
// one input back.
void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                uint32_t* outframe) {
  if (instance == nullptr || inframe == nullptr || outframe == nullptr || inframe == outframe) {
    return;
  }
  const TransitionInstance& self = *InstanceOf(instance);
  std::memcpy(outframe, inframe, TopDownFrameBytes(self.frames));
}

// `time` is a clock, not a progress: the progress parameter drives the frame.
void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                 const uint32_t* inframe2, const uint32_t* /*inframe3*/, uint32_t* outframe) {
  if (instance == nullptr) return;
  RenderFrame(*InstanceOf(instance), inframe1, inframe2, outframe);
}

}  // extern "C"
