// SPDX-License-Identifier: MIT
// The render action: the host's images, window and the choices at the
// frame's time become one WindowJob, drawn in bands on the host's threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "choice_params.h"
#include "diamond/transition.h"
#include "host_suites.h"
#include "image_render.h"
#include "plugin_actions.h"
#include "progress_bits.h"

using diamond::NearestSingleBits;
using diamond::RowBandStart;
using diamond::SampleType;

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

// Pixels per canonical unit at the render scale, across and up.
struct PixelScale {
  double x;
  double y;
};

PixelScale ScaleOf(const ClipImage& output, OfxPropertySetHandle in_args) {
  const double aspect = DoubleProperty(output.image(), kOfxImagePropPixelAspectRatio, 0, 1.0);
  return PixelScale{DoubleProperty(in_args, kOfxImageEffectPropRenderScale, 0, 1.0) / aspect,
                    DoubleProperty(in_args, kOfxImageEffectPropRenderScale, 1, 1.0)};
}

// A canonical side in pixels, rounded outward: false for a value that is
// not a number or whose pixel lies outside int32 or on an infinite flag
// (the flags would misread it).
bool SideInPixels(double canonical, double scale, bool is_maximum, int32_t* pixel) {
  const double scaled = is_maximum ? std::ceil(canonical * scale) : std::floor(canonical * scale);
  if (!(scaled > double(kOfxFlagInfiniteMin) && scaled < double(kOfxFlagInfiniteMax))) return false;
  *pixel = int32_t(scaled);
  return true;
}

// A canonical side flagged infinite stays flagged; hosts may give -inf and
// +inf too.
bool CanonicalSideInPixels(double canonical, double scale, bool is_maximum, int32_t* pixel) {
  if (!is_maximum && canonical <= double(kOfxFlagInfiniteMin)) {
    *pixel = kOfxFlagInfiniteMin;
    return true;
  }
  if (is_maximum && canonical >= double(kOfxFlagInfiniteMax)) {
    *pixel = kOfxFlagInfiniteMax;
    return true;
  }
  return SideInPixels(canonical, scale, is_maximum, pixel);
}

// The output's region of definition in pixels at the render scale, its
// infinite sides flagged: the image says so itself; hosts older than OFX
// 1.4 give the clip's, in canonical coordinates.
OfxStatus RegionOfDefinition(const ClipImage& output, OfxTime time, const PixelScale& scale,
                             PixelRect* rod) {
  OfxRectI pixels{};
  if (RectProperty(output.image(), kOfxImagePropRegionOfDefinition, &pixels)) {
    *rod = ToPixelRect(pixels);
    return kOfxStatOK;
  }
  OfxRectD canonical{};
  if (Suites().effect->clipGetRegionOfDefinition(output.clip(), time, &canonical) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  const bool in_int32 = CanonicalSideInPixels(canonical.x1, scale.x, false, &rod->x1) &&
                        CanonicalSideInPixels(canonical.y1, scale.y, false, &rod->y1) &&
                        CanonicalSideInPixels(canonical.x2, scale.x, true, &rod->x2) &&
                        CanonicalSideInPixels(canonical.y2, scale.y, true, &rod->y2);
  return in_int32 ? kOfxStatOK : kOfxStatErrValue;
}

bool HasInfiniteSide(const PixelRect& rod) {
  return rod.x1 == kOfxFlagInfiniteMin || rod.y1 == kOfxFlagInfiniteMin ||
         rod.x2 == kOfxFlagInfiniteMax || rod.y2 == kOfxFlagInfiniteMax;
}

// The project's extent in pixels at the render scale: from the origin to the
// extent the effect's properties give, in canonical coordinates.
OfxStatus ProjectExtent(OfxImageEffectHandle effect, const PixelScale& scale, PixelRect* extent) {
  OfxPropertySetHandle properties = nullptr;
  double size[2] = {0.0, 0.0};
  if (Suites().effect->getPropertySet(effect, &properties) != kOfxStatOK ||
      Suites().property->propGetDoubleN(properties, kOfxImageEffectPropProjectExtent, 2, size) !=
          kOfxStatOK) {
    return kOfxStatFailed;
  }
  extent->x1 = 0;
  extent->y1 = 0;
  const bool in_int32 = SideInPixels(size[0], scale.x, true, &extent->x2) &&
                        SideInPixels(size[1], scale.y, true, &extent->y2);
  return in_int32 ? kOfxStatOK : kOfxStatErrValue;
}

// Where the diamonds lie: the output's region of definition. An infinite
// side has no place to centre the diamonds on, so it takes the project
// extent's side, the rectangle the standard has hosts clip infinite regions
// to. Only a region with an infinite side needs the extent.
OfxStatus PatternOf(OfxImageEffectHandle effect, const ClipImage& output, OfxTime time,
                    OfxPropertySetHandle in_args, PixelRect* pattern) {
  const PixelScale scale = ScaleOf(output, in_args);
  PixelRect rod{};
  const OfxStatus read = RegionOfDefinition(output, time, scale, &rod);
  if (read != kOfxStatOK || !HasInfiniteSide(rod)) {
    *pattern = rod;
    return read;
  }
  PixelRect extent{};
  if (const OfxStatus status = ProjectExtent(effect, scale, &extent)) return status;
  *pattern = PixelRect{rod.x1 == kOfxFlagInfiniteMin ? extent.x1 : rod.x1,
                       rod.y1 == kOfxFlagInfiniteMin ? extent.y1 : rod.y1,
                       rod.x2 == kOfxFlagInfiniteMax ? extent.x2 : rod.x2,
                       rod.y2 == kOfxFlagInfiniteMax ? extent.y2 : rod.y2};
  return kOfxStatOK;
}

bool ProgressOf(OfxImageEffectHandle effect, OfxTime time, double* progress) {
  OfxParamSetHandle parameters = nullptr;
  OfxParamHandle param = nullptr;
  return Suites().effect->getParamSet(effect, &parameters) == kOfxStatOK &&
         Suites().parameter->paramGetHandle(parameters, DIAMOND_OFX_PROGRESS_PARAM, &param,
                                            nullptr) == kOfxStatOK &&
         Suites().parameter->paramGetValueAtTime(param, time, progress) == kOfxStatOK;
}

// Band `index` of `count`: the window's rows split by the core's band split.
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
  const int32_t first = job.window.y1 + int32_t(RowBandStart(rows, count, index));
  const int32_t end = job.window.y1 + int32_t(RowBandStart(rows, count, int64_t{index} + 1));
  if (first >= end) return;
  const size_t scratch_bytes = ScratchBytes(job, first, end);
  void* scratch = AllocateScratch(scratch_bytes);
  if (scratch_bytes != 0 && scratch == nullptr) {
    bands.out_of_memory = true;
    return;
  }
  if (!RenderWindowRows(job, first, end, static_cast<uint8_t*>(scratch))) {
    bands.out_of_memory = true;
  }
  FreeScratch(scratch);
}

// Bands of at least this many rows: fewer rows are not worth a thread.
constexpr int64_t kRowsPerBandAtLeast = 16;

// The host's threads for the bands, or 1 where it offers none.
unsigned int ThreadsFor(const WindowJob& job) {
  const OfxMultiThreadSuiteV1* suite = Suites().multi_thread;
  unsigned int threads = 1;
  if (suite == nullptr || suite->multiThread == nullptr || suite->multiThreadNumCPUs == nullptr ||
      suite->multiThreadNumCPUs(&threads) != kOfxStatOK) {
    return 1;
  }
  const int64_t rows = int64_t{job.window.y2} - job.window.y1;
  return unsigned(
      std::clamp<int64_t>(std::min<int64_t>(threads, rows / kRowsPerBandAtLeast), 1, 1024));
}

OfxStatus DrawInBands(const WindowJob& job) {
  const unsigned int threads = ThreadsFor(job);
  Bands bands{&job, threads, {false}};
  if (threads > 1 && Suites().multi_thread->multiThread(DrawBand, threads, &bands) == kOfxStatOK) {
    return bands.out_of_memory ? kOfxStatErrMemory : kOfxStatOK;
  }
  // One thread, or the host could not run its threads (it may have run some
  // bands first): the calling thread draws every row, the same bytes.
  bands.out_of_memory = false;
  DrawBand(0, 1, &bands);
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
      !PlaneOf(to.image(), &job.to) || !ProgressOf(effect, time, &progress)) {
    return kOfxStatFailed;
  }
  if (const OfxStatus status = PatternOf(effect, output, time, in_args, &job.pattern)) {
    return status;
  }
  job.window = ToPixelRect(window);
  job.sample = layout.sample;
  job.channels = layout.channels;
  job.progress_bits = NearestSingleBits(progress);
  if (!ChoicesAtTime(effect, time, &job.choices)) {
    return kOfxStatFailed;
  }
  if (!WindowJobIsValid(job)) return kOfxStatErrValue;
  return DrawInBands(job);
}
