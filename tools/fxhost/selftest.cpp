// SPDX-License-Identifier: MIT
// fxhost selftest: a Windows user cannot run the project's tests, but can
// check the plug-in on their own machine against the results the test model
// gives, with every kernel tier their CPU has and in the floating-point
// states an editor may leave behind.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "diamond/kernels.h"
#include "fp_state.h"
#include "help.h"
#include "host_error.h"
#include "options.h"
#include "plugin_host.h"
#include "selftest_jobs.h"

using diamond::DetectCpuFeatures;
using diamond::KernelTier;
using diamond::kKernelTierCount;
using diamond::kKernelTiers;

namespace fxhost {

namespace {

using selftest::StoredJob;

// Each tier is chosen through the plug-in's kernel mask, which it reads from
// the environment while it loads. Fastest first: the tier a user's editor
// runs is checked, and named, first.
std::vector<KernelTier> TiersOfThisCpu() {
  const uint32_t features = DetectCpuFeatures();
  std::vector<KernelTier> tiers;
  for (size_t i = kKernelTierCount; i-- > 0;) {
    if ((kKernelTiers[i].needs & ~features) == 0) tiers.push_back(kKernelTiers[i]);
  }
  return tiers;
}

std::vector<fpstate::FpState> FpStates() {
  std::vector<fpstate::FpState> states = {{"default", 0x037F, 0x1F80}};
  for (const fpstate::FpState& state : fpstate::kHostileStates) states.push_back(state);
  return states;
}

struct Outcome {
  int32_t result = 0;
  uint32_t crc = 0;
};

Outcome RenderJob(const Plugin& plugin, const StoredJob& job, const selftest::JobFrames& frames,
                  const fpstate::FpState& state) {
  std::vector<uint8_t> dest = frames.dest;
  const uint8_t* a = job.in_place ? dest.data() : frames.a.data();
  Outcome outcome;
  {
    fpstate::ScopedFpState hostile(state);
    outcome.result = plugin.ApplyToFrames(
        a, frames.b.data(), dest.data(), job.frame_width, job.frame_rows,
        DibStride(job.frame_width), Region{job.x, job.y, job.width, job.height}, job.progress_bits);
  }
  outcome.crc = selftest::Crc32(dest.data(), dest.size());
  return outcome;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string OutcomeText(const Outcome& outcome) {
  return "result " + std::to_string(outcome.result) + " and CRC " + Hex(outcome.crc);
}

// One line for a job that a tier gets wrong, naming the states it fails in.
void PrintFailure(size_t index, const StoredJob& job, const KernelTier& tier,
                  const std::vector<std::string>& failed_states, const Outcome& first_wrong,
                  size_t state_count) {
  std::string states;
  if (failed_states.size() == state_count) {
    states = "in every floating-point state";
  } else {
    for (const std::string& state : failed_states) {
      states += (states.empty() ? "in floating-point states " : "; ") + state;
    }
  }
  const Outcome expected{job.result, job.crc};
  std::printf("fxhost selftest: FAIL job %u (%s), tier %s: %s where the model gives %s, %s\n",
              static_cast<unsigned>(index), job.label, tier.name, OutcomeText(first_wrong).c_str(),
              OutcomeText(expected).c_str(), states.c_str());
}

std::string TierNames(const std::vector<KernelTier>& tiers) {
  std::string names;
  for (const KernelTier& tier : tiers)
    names += (names.empty() ? "" : ", ") + std::string(tier.name);
  return names;
}

// Sets DIAMONDFADE_DISABLE for the tiers and puts the user's value back.
class ScopedKernelMask {
 public:
  ScopedKernelMask() {
    char value[256];
    const DWORD length = GetEnvironmentVariableA(kName, value, sizeof value);
    had_value_ = length > 0 && length < sizeof value;
    if (had_value_) saved_ = value;
  }
  ~ScopedKernelMask() { SetEnvironmentVariableA(kName, had_value_ ? saved_.c_str() : nullptr); }
  ScopedKernelMask(const ScopedKernelMask&) = delete;
  ScopedKernelMask& operator=(const ScopedKernelMask&) = delete;

  void Set(const char* disable) { SetEnvironmentVariableA(kName, disable); }

 private:
  static constexpr const char* kName = "DIAMONDFADE_DISABLE";
  bool had_value_ = false;
  std::string saved_;
};

}  // namespace

int RunSelftest(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args, "selftest", 0);
  if (options.help) return PrintHelp("selftest");
  if (options.positional.size() != 1) throw HostError("selftest takes one plug-in");
  const std::string& path = options.positional[0];
  const std::wstring wide_path = WideFromUtf8(path);

  const std::vector<KernelTier> tiers = TiersOfThisCpu();
  const std::vector<fpstate::FpState> states = FpStates();
  size_t renders = 0, wrong = 0;
  bool stayed_loaded = false;
  ScopedKernelMask mask;
  for (const KernelTier& tier : tiers) {
    mask.Set(tier.disable);
    HMODULE module = nullptr;
    {
      // Loaded afresh for each tier: the plug-in reads the mask while it loads.
      const Plugin plugin(wide_path, path);
      module = plugin.module();
      for (size_t j = 0; j < selftest::kStoredJobCount; ++j) {
        const StoredJob& job = selftest::kStoredJobs[j];
        const selftest::JobFrames frames = selftest::MakeJobFrames(job);
        std::vector<std::string> failed_states;
        Outcome first_wrong;
        for (const fpstate::FpState& state : states) {
          const Outcome outcome = RenderJob(plugin, job, frames, state);
          ++renders;
          if (outcome.result == job.result && outcome.crc == job.crc) continue;
          if (failed_states.empty()) first_wrong = outcome;
          failed_states.push_back(state.name);
          ++wrong;
        }
        if (!failed_states.empty()) {
          PrintFailure(j, job, tier, failed_states, first_wrong, states.size());
        }
      }
    }
    // Something else holding the module would keep its first tier.
    HMODULE still_loaded = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(module), &still_loaded)) {
      stayed_loaded = true;
    }
  }

  const std::string shape = std::to_string(selftest::kStoredJobCount) + " stored jobs x " +
                            std::to_string(tiers.size()) + " kernel tiers x " +
                            std::to_string(states.size()) + " floating-point states";
  if (wrong == 0) {
    std::printf("fxhost selftest: all %u renders match the test model (%s)\n",
                static_cast<unsigned>(renders), shape.c_str());
  } else {
    std::printf("fxhost selftest: %u of %u renders differ from the test model (%s)\n",
                static_cast<unsigned>(wrong), static_cast<unsigned>(renders), shape.c_str());
  }
  std::printf(
      "fxhost selftest: this CPU's kernel tiers: %s; each chosen with DIAMONDFADE_DISABLE\n",
      TierNames(tiers).c_str());
  if (stayed_loaded) {
    std::printf(
        "fxhost selftest: note: the plug-in stayed loaded between tiers, so it may have "
        "kept the first tier throughout\n");
  }
  return wrong == 0 ? 0 : 1;
}

}  // namespace fxhost
