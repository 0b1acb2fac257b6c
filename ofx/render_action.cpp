// SPDX-License-Identifier: MIT
// The render action: the host's images and window become one WindowJob,
// drawn in bands on the host's threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host_suites.h"
#include "image_render.h"
#include "plugin_actions.h"
#include "progress_bits.h"

namespace {

// An image fetched from a clip, released when it goes out of scope.
class ClipImage {
 public:
  ClipImage(OfxImageEffectHandle effect, const char* clip_name, OfxTime time) {
    if (Suites().effect->clipGetHandle(effect, clip_name, &clip_, nullptr) != kOfxStatOK) {
      clip_ = nullptr;
      return;
    }
    if (Suites().effect->clipGetImage(clip_, time, nullptr, &image_) != kOfxStatOK) {
      image_ = nullptr;
    }
  }
  ~ClipImage() {
    if (image_ != nullptr) Suites().effect->clipReleaseImage(image_);
  }
  ClipImage(const ClipImage&) = delete;
  ClipImage& operator=(const ClipImage&) = delete;

  OfxImageClipHandle clip() const { return clip_; }
  OfxPropertySetHandle image() const { return image_; }

 private:
  OfxImageClipHandle clip_ = nullptr;
  OfxPropertySetHandle image_ = nullptr;
};

struct PixelLayout {
  SampleType sample;
  int32_t channels;
};

bool LayoutOf(OfxPropertySetHandle image, PixelLayout* layout) {
  const char* depth = StringProperty(image, kOfxImageEffectPropPixelDepth, 0, "");
  const char* components = StringProperty(image, kOfxImageEffectPropComponents, 0, "");
  if (std::strcmp(depth, kOfxBitDepthByte) == 0) {
    layout->sample = SampleType::kByte;
  } else if (std::strcmp(depth, kOfxBitDepthShort) == 0) {
    layout->sample = SampleType::kShort;
  } else if (std::strcmp(depth, kOfxBitDepthFloat) == 0) {
    layout->sample = SampleType::kFloat;
  } else {
    return false;
  }
  if (std::strcmp(components, kOfxImageComponentRGBA) == 0) {
    layout->channels = 4;
  } else if (std::strcmp(components, kOfxImageComponentRGB) == 0) {
    layout->channels = 3;
  } else {
    return false;
  }
  return true;
}

bool SameLayout(const PixelLayout& a, const PixelLayout& b) {
  return a.sample == b.sample && a.channels == b.channels;
}

PixelRect ToPixelRect(const OfxRectI& rect) {
  return PixelRect{rect.x1, rect.y1, rect.x2, rect.y2};
}

// A source the host has no image for is transparent black.
bool PlaneOf(OfxPropertySetHandle image, ImagePlane* plane) {
  *plane = ImagePlane{nullptr, PixelRect{0, 0, 0, 0}, 0};
  if (image == nullptr) return true;
  OfxRectI bounds{};
  if (!RectProperty(image, kOfxImagePropBounds, &bounds)) return false;
  plane->data = static_cast<uint8_t*>(PointerProperty(image, kOfxImagePropData));
  plane->bounds = ToPixelRect(bounds);
  plane->row_bytes = IntProperty(image, kOfxImagePropRowBytes, 0, 0);
  return true;
}

// The output's region of definition in pixels at the render scale: the
// image says so itself; hosts older than OFX 1.4 give the clip's, in
// canonical coordinates.
bool PatternOf(const ClipImage& output, OfxTime time, OfxPropertySetHandle in_args,
               PixelRect* pattern) {
  OfxRectI rod{};
  if (RectProperty(output.image(), kOfxImagePropRegionOfDefinition, &rod)) {
    *pattern = ToPixelRect(rod);
    return true;
  }
  OfxRectD canonical{};
  if (Suites().effect->clipGetRegionOfDefinition(output.clip(), time, &canonical) != kOfxStatOK) {
    return false;
  }
  const double aspect = DoubleProperty(output.image(), kOfxImagePropPixelAspectRatio, 0, 1.0);
  const double scale_x = DoubleProperty(in_args, kOfxImageEffectPropRenderScale, 0, 1.0) / aspect;
  const double scale_y = DoubleProperty(in_args, kOfxImageEffectPropRenderScale, 1, 1.0);
  *pattern = PixelRect{
      int32_t(std::floor(canonical.x1 * scale_x)), int32_t(std::floor(canonical.y1 * scale_y)),
      int32_t(std::ceil(canonical.x2 * scale_x)), int32_t(std::ceil(canonical.y2 * scale_y))};
  return true;
}

bool ProgressOf(OfxImageEffectHandle effect, OfxTime time, double* progress) {
  OfxParamSetHandle parameters = nullptr;
  OfxParamHandle param = nullptr;
  return Suites().effect->getParamSet(effect, &parameters) == kOfxStatOK &&
         Suites().parameter->paramGetHandle(parameters, DIAMOND_OFX_PROGRESS_PARAM, &param,
                                            nullptr) == kOfxStatOK &&
         Suites().parameter->paramGetValueAtTime(param, time, progress) == kOfxStatOK;
}

// Band `index` of `count`: the window's rows split as evenly as whole rows
// allow. Which thread draws which rows never changes a byte.
struct Bands {
  const WindowJob* job;
  unsigned int count;
  std::atomic<bool> out_of_memory;
};

void* AllocateScratch(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (Suites().memory != nullptr) {
    void* memory = nullptr;
    return Suites().memory->memoryAlloc(nullptr, bytes, &memory) == kOfxStatOK ? memory : nullptr;
  }
  return std::malloc(bytes);
}

void FreeScratch(void* memory) {
  if (memory == nullptr) return;
  if (Suites().memory != nullptr) {
    Suites().memory->memoryFree(memory);
  } else {
    std::free(memory);
  }
}

void DrawBand(unsigned int index, unsigned int count, void* argument) {
  Bands& bands = *static_cast<Bands*>(argument);
  const WindowJob& job = *bands.job;
  const int64_t rows = int64_t{job.window.y2} - job.window.y1;
  const int32_t first = job.window.y1 + int32_t(rows * index / count);
  const int32_t end = job.window.y1 + int32_t(rows * (index + 1) / count);
  if (first >= end) return;
  const size_t scratch_bytes = ScratchBytes(job);
  void* scratch = AllocateScratch(scratch_bytes);
  if (scratch_bytes != 0 && scratch == nullptr) {
    bands.out_of_memory = true;
    return;
  }
  RenderWindowRows(job, first, end, static_cast<uint8_t*>(scratch));
  FreeScratch(scratch);
}

// Bands of at least this many rows: fewer rows are not worth a thread.
constexpr int64_t kRowsPerBandAtLeast = 16;

OfxStatus DrawInBands(const WindowJob& job) {
  const int64_t rows = int64_t{job.window.y2} - job.window.y1;
  unsigned int threads = 1;
  const OfxMultiThreadSuiteV1* suite = Suites().multi_thread;
  if (suite != nullptr && suite->multiThreadNumCPUs(&threads) != kOfxStatOK) threads = 1;
  threads = unsigned(
      std::clamp<int64_t>(std::min<int64_t>(threads, rows / kRowsPerBandAtLeast), 1, 1024));
  Bands bands{&job, threads, {false}};
  if (threads > 1) {
    if (suite->multiThread(DrawBand, threads, &bands) != kOfxStatOK) return kOfxStatFailed;
  } else {
    DrawBand(0, 1, &bands);
  }
  return bands.out_of_memory ? kOfxStatErrMemory : kOfxStatOK;
}

}  // namespace

OfxStatus RenderAction(OfxImageEffectHandle effect, OfxPropertySetHandle in_args) {
  const OfxTime time = DoubleProperty(in_args, kOfxPropTime, 0, 0.0);
  OfxRectI window{};
  if (!RectProperty(in_args, kOfxImageEffectPropRenderWindow, &window)) return kOfxStatErrValue;

  const ClipImage output(effect, kOfxImageEffectOutputClipName, time);
  if (output.image() == nullptr) return kOfxStatFailed;
  const ClipImage from(effect, kOfxImageEffectTransitionSourceFromClipName, time);
  const ClipImage to(effect, kOfxImageEffectTransitionSourceToClipName, time);

  PixelLayout layout{};
  if (!LayoutOf(output.image(), &layout)) return kOfxStatErrImageFormat;
  for (const ClipImage* source : {&from, &to}) {
    PixelLayout source_layout{};
    if (source->image() == nullptr) continue;
    if (!LayoutOf(source->image(), &source_layout) || !SameLayout(layout, source_layout)) {
      return kOfxStatErrImageFormat;
    }
  }

  WindowJob job{};
  double progress = 0.0;
  if (!PlaneOf(output.image(), &job.dest) || !PlaneOf(from.image(), &job.from) ||
      !PlaneOf(to.image(), &job.to) || !PatternOf(output, time, in_args, &job.pattern) ||
      !ProgressOf(effect, time, &progress)) {
    return kOfxStatFailed;
  }
  job.window = ToPixelRect(window);
  job.sample = layout.sample;
  job.channels = layout.channels;
  job.progress_bits = NearestSingleBits(progress);
  if (!WindowJobIsValid(job)) return kOfxStatErrValue;
  return DrawInBands(job);
}
