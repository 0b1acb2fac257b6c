// SPDX-License-Identifier: MIT
// The bundle's two exports and the plug-in's main entry. Nothing else leaves
// the binary (exports.map, exports.def). The plug-in is built without C++
// exceptions: nothing in it throws, so none can reach the host.
#include <cstdlib>
#include <cstring>

#include "choice_params.h"
#include "diamond/kernels.h"
#include "diamond_version.h"
#include "host_suites.h"
#include "plugin_actions.h"

// Windows builds list the exports in exports.def; elsewhere everything is
// built hidden and these two are made visible (and exports.map keeps the
// rest local).
#if !defined(_WIN32) && defined(__GNUC__)
#define DIAMOND_OFX_EXPORT __attribute__((visibility("default")))
#else
#define DIAMOND_OFX_EXPORT
#endif

using diamond::ChooseRowKernel;
using diamond::CpuFeaturesNamedIn;

namespace {

void SetHost(OfxHost* host) {
  RememberHost(host);
}

OfxStatus Load() {
  // As in the DLL, DIAMONDFADE_DISABLE turns kernel tiers off, for tests and
  // benchmarks. The host loads the plug-in once, before any render.
  ChooseRowKernel(CpuFeaturesNamedIn(std::getenv("DIAMONDFADE_DISABLE")));
  return FetchSuites();
}

OfxStatus Dispatch(const char* action, OfxImageEffectHandle effect, OfxPropertySetHandle in_args) {
  if (std::strcmp(action, kOfxActionLoad) == 0) return Load();
  if (std::strcmp(action, kOfxActionUnload) == 0) return kOfxStatOK;
  if (Suites().property == nullptr) return kOfxStatErrMissingHostFeature;
  if (std::strcmp(action, kOfxActionDescribe) == 0) return DescribePlugin(effect);
  if (std::strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) {
    return DescribeInContext(effect, in_args);
  }
  if (std::strcmp(action, kOfxImageEffectActionRender) == 0) return RenderAction(effect, in_args);
  if (std::strcmp(action, kOfxActionInstanceChanged) == 0) return ParamChanged(effect, in_args);
  // Instances keep nothing of their own; the host's defaults do for the rest.
  if (std::strcmp(action, kOfxActionCreateInstance) == 0 ||
      std::strcmp(action, kOfxActionDestroyInstance) == 0) {
    return kOfxStatOK;
  }
  return kOfxStatReplyDefault;
}

OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle in_args,
                    OfxPropertySetHandle /*out_args*/) {
  if (action == nullptr) return kOfxStatErrValue;
  OfxImageEffectHandle effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  return Dispatch(action, effect, in_args);
}

OfxPlugin g_plugin = {kOfxImageEffectPluginApi,
                      kOfxImageEffectPluginApiVersion,
                      DIAMOND_OFX_IDENTIFIER,
                      DIAMOND_VERSION_MAJOR,
                      DIAMOND_VERSION_MINOR,
                      SetHost,
                      MainEntry};

}  // namespace

extern "C" {

DIAMOND_OFX_EXPORT int OfxGetNumberOfPlugins(void) {
  return 1;
}

DIAMOND_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &g_plugin : nullptr;
}

}  // extern "C"
