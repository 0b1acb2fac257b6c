// SPDX-License-Identifier: MIT
#pragma once

// Loads a transition plug-in with LoadLibrary and calls it exactly as the
// editor does.

#include <windows.h>

#include <cstdint>
#include <string>

#include "dib_frame.h"
#include "host_records.h"

namespace fxhost {

struct Region {
  int x = 0, y = 0, width = 0, height = 0;
};

struct EffectTexts {
  std::string category, name, description;  // UTF-8
  bool lost_characters = false;             // the ANSI code page could not hold them
  int32_t host_words[kEffInfoHostWordCount] = {};
};

class Plugin {
 public:
  // Throws HostError naming the file when it is no plug-in.
  explicit Plugin(const std::wstring& path, const std::string& shown_path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  HMODULE module() const { return module_; }
  EffectTexts Describe() const;
  // One frame: returns the plug-in's result (1 done, -100 refused).
  int32_t Apply(const DibFrame& a, const DibFrame& b, DibFrame& dest, const Region& region,
                float progress) const;
  // The same for frames of any layout the host's record can describe, with
  // the frames' own row size (the record holds only biWidth, so it must be
  // DibStride(frame_width)), the progress given as its bits (NaNs too).
  // `dest` may be `a`.
  int32_t ApplyToFrames(const uint8_t* a, const uint8_t* b, uint8_t* dest, int32_t frame_width,
                        int32_t frame_rows, int32_t stride, const Region& region,
                        uint32_t progress_bits) const;

 private:
  std::string shown_path_;
  HMODULE module_ = nullptr;
  FARPROC apply_ = nullptr;
  FARPROC describe_ = nullptr;
};

std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);

}  // namespace fxhost
