// SPDX-License-Identifier: MIT
// The OpenFX plug-in as hosts load it, through the test host: what it
// describes, and frames drawn in every context, depth, layout, window,
// scale and thread count, each compared byte for byte with the model, the
// poisoned bytes around every image included.
#include <gtest/gtest.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define DIAMOND_TEST_MXCSR 1
#else
#define DIAMOND_TEST_MXCSR 0
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "depth_model.h"
#include "diamond_model.h"
#include "test_host.h"

namespace {

using testhost::Effect;
using testhost::Host;
using testhost::ImageLayout;
using testhost::TestImage;

std::string PluginPath() {
  const char* path = std::getenv("DIAMOND_OFX_BINARY");
  return path == nullptr ? "" : path;
}

// A host with the plug-in loaded, for one test.
class LoadedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PluginPath().empty()) << "DIAMOND_OFX_BINARY names the binary to load";
    BeforeLoad(host_);
    ASSERT_EQ(host_.Load(PluginPath()), "");
  }
  // What the host offers is set here: the plug-in fetches the suites when
  // it is loaded.
  virtual void BeforeLoad(Host& /*host*/) {}
  Host host_;
};

std::vector<std::string> Strings(const testhost::PropertySet& set, const char* name) {
  const testhost::Property* property = set.Find(name);
  return property == nullptr ? std::vector<std::string>{} : property->strings;
}

int Int(const testhost::PropertySet& set, const char* name) {
  const testhost::Property* property = set.Find(name);
  return property == nullptr || property->ints.empty() ? -1 : property->ints[0];
}

TEST_F(LoadedPlugin, IdentifiesItselfAsOneImageEffect) {
  EXPECT_STREQ(host_.plugin()->pluginIdentifier, "org.diamondfade.DiamondFade");
  EXPECT_EQ(host_.plugin()->apiVersion, 1);
  const testhost::PropertySet& props = host_.descriptor().properties;
  EXPECT_EQ(Strings(props, kOfxPropLabel), std::vector<std::string>{"Diamond Fade"});
  EXPECT_EQ(
      Strings(props, kOfxImageEffectPropSupportedContexts),
      (std::vector<std::string>{kOfxImageEffectContextTransition, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(Strings(props, kOfxImageEffectPropSupportedPixelDepths),
            (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
  EXPECT_EQ(Int(props, kOfxImageEffectPropSupportsTiles), 1);
  EXPECT_EQ(Int(props, kOfxImageEffectPropSupportsMultiResolution), 1);
  EXPECT_EQ(Int(props, kOfxImageEffectPropSupportsMultipleClipDepths), 0);
  EXPECT_EQ(Strings(props, kOfxImageEffectPluginRenderThreadSafety),
            std::vector<std::string>{kOfxImageEffectRenderFullySafe});
  EXPECT_EQ(Int(props, kOfxImageEffectPluginPropHostFrameThreading), 0);
}

TEST_F(LoadedPlugin, BothContextsHaveTheTransitionClipsAndParameter) {
  for (const char* context : {kOfxImageEffectContextTransition, kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    Effect* described = nullptr;
    ASSERT_EQ(host_.DescribeInContext(context, &described), kOfxStatOK);
    for (const char* clip : {"SourceFrom", "SourceTo", "Output"}) {
      ASSERT_EQ(described->clips.count(clip), 1u) << clip;
      EXPECT_EQ(Strings(described->clips[clip]->properties, kOfxImageEffectPropSupportedComponents),
                (std::vector<std::string>{kOfxImageComponentRGBA, kOfxImageComponentRGB}));
      EXPECT_EQ(Int(described->clips[clip]->properties, kOfxImageEffectPropSupportsTiles), 1);
    }
    EXPECT_EQ(described->clips.size(), 3u);
    ASSERT_EQ(described->params.params.count("Transition"), 1u);
    const testhost::PropertySet& param = described->params.params["Transition"]->properties;
    EXPECT_EQ(Int(param, kOfxParamPropAnimates), 1);
    EXPECT_EQ(param.Find(kOfxParamPropMin)->doubles, std::vector<double>{0.0});
    EXPECT_EQ(param.Find(kOfxParamPropMax)->doubles, std::vector<double>{1.0});
  }
}

// A parameter's description as the plug-in set it.
struct ParamDescription {
  const char* name;
  const char* type;
  const char* label;
  std::vector<double> defaults;  // ints as doubles
  std::vector<double> minimum;   // empty: none
  std::vector<double> maximum;
};

std::vector<double> Numbers(const testhost::PropertySet& set, const char* name) {
  const testhost::Property* property = set.Find(name);
  if (property == nullptr) return {};
  std::vector<double> numbers(property->doubles);
  for (int value : property->ints) numbers.push_back(value);
  return numbers;
}

// The choices come after the progress, in this order, each animatable with
// a hint, its range and the default that draws today's picture; the centre
// is two plain fractions of the picture.
TEST_F(LoadedPlugin, ChoicesFollowTheProgressWithRangesAndDefaults) {
  const ParamDescription expected[] = {
      {"Transition", kOfxParamTypeDouble, "Transition", {0.0}, {0.0}, {1.0}},
      {"Softness", kOfxParamTypeDouble, "Softness", {0.0}, {0.0}, {1.0}},
      {"OuterRingFirst", kOfxParamTypeBoolean, "Outer ring first", {0.0}, {}, {}},
      {"Rings", kOfxParamTypeInteger, "Rings", {8.0}, {8.0}, {64.0}},
      {"Centre", kOfxParamTypeDouble2D, "Centre", {0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}},
      {"Easing", kOfxParamTypeChoice, "Easing", {0.0}, {}, {}},
  };
  for (const char* context : {kOfxImageEffectContextTransition, kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    Effect* described = nullptr;
    ASSERT_EQ(host_.DescribeInContext(context, &described), kOfxStatOK);
    std::vector<std::string> names;
    for (const ParamDescription& param : expected) names.push_back(param.name);
    names.push_back("Preset");  // last, and not a choice of its own (below)
    EXPECT_EQ(described->params.order, names);
    for (const ParamDescription& param : expected) {
      SCOPED_TRACE(param.name);
      ASSERT_EQ(described->params.params.count(param.name), 1u);
      const testhost::Param& defined = *described->params.params[param.name];
      EXPECT_EQ(defined.type, param.type);
      EXPECT_EQ(Strings(defined.properties, kOfxPropLabel), std::vector<std::string>{param.label});
      EXPECT_EQ(Strings(defined.properties, kOfxParamPropHint).size(), 1u);
      EXPECT_EQ(Int(defined.properties, kOfxParamPropAnimates), 1);
      EXPECT_EQ(Numbers(defined.properties, kOfxParamPropDefault), param.defaults);
      EXPECT_EQ(Numbers(defined.properties, kOfxParamPropMin), param.minimum);
      EXPECT_EQ(Numbers(defined.properties, kOfxParamPropMax), param.maximum);
    }
    EXPECT_EQ(Strings(described->params.params["Easing"]->properties, kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Linear", "Ease in", "Ease out", "Ease in-out"}));
    EXPECT_EQ(Strings(described->params.params["Centre"]->properties, kOfxParamPropDoubleType),
              std::vector<std::string>{kOfxParamDoubleTypePlain});
    // None, then the presets of resources/presets.json in its order; it sets
    // the choices when picked, so it neither animates nor renders anew.
    const testhost::Param& preset = *described->params.params["Preset"];
    EXPECT_EQ(preset.type, kOfxParamTypeChoice);
    EXPECT_EQ(Strings(preset.properties, kOfxPropLabel), std::vector<std::string>{"Preset"});
    EXPECT_EQ(Strings(preset.properties, kOfxParamPropChoiceOption),
              (std::vector<std::string>{"None", "Soft", "Outward", "Fine", "Corner", "Gentle"}));
    EXPECT_EQ(Numbers(preset.properties, kOfxParamPropDefault), std::vector<double>{0.0});
    EXPECT_EQ(Int(preset.properties, kOfxParamPropAnimates), 0);
    EXPECT_EQ(Int(preset.properties, "OfxParamPropEvaluateOnChange"), 0);
  }
}

TEST_F(LoadedPlugin, RefusesContextsItDidNotOffer) {
  for (const char* context : {kOfxImageEffectContextFilter, "OfxImageEffectContextGenerator", ""}) {
    Effect* described = nullptr;
    EXPECT_EQ(host_.DescribeInContext(context, &described), kOfxStatErrMissingHostFeature)
        << context;
  }
}

// ---- frames ----------------------------------------------------------------

enum class Rows {
  kUp,     // every image bottom row first, rows packed
  kDown,   // every image top row first (negative row bytes)
  kMixed,  // sources one of each, padded; the output top row first, padded
};

enum class Source { kSameAsPattern, kOwnBounds, kMissing };

// Sides of a region of definition.
constexpr unsigned int kLeft = 1, kBottom = 2, kRight = 4, kTop = 8;
constexpr unsigned int kAcross = kLeft | kRight, kUp = kBottom | kTop, kAll = kAcross | kUp;

// The choices as the user sets them, in the host's values; the centre in
// fractions of the picture, Y from the top.
struct HostChoices {
  bool set = false;  // false: every parameter at its default
  double softness = 0.0;
  int outer_first = 0;
  int rings = 8;
  double centre_x = 0.5;
  double centre_y = 0.5;
  int easing = 0;
  // Softness keyed from 0 at frame 0 to 2 * softness at frame 100, so that
  // the value at the frame's time is not the value at any other.
  bool softness_keyed = false;
};

struct FrameCase {
  const char* name;
  const char* context;
  const char* depth;
  const char* components;
  // Where the diamonds lie, in pixels at the render scale: the output's
  // region of definition, whose sides the host flags infinite
  // (infinite_sides below) are the project extent's.
  OfxRectI pattern;
  OfxRectI from_bounds;
  OfxRectI to_bounds;
  bool to_missing;
  OfxRectI dest_bounds;
  OfxRectI window;
  double progress;
  Rows rows;
  double scale;
  unsigned int threads;
  bool host_before_1_4;         // images carry no region of definition
  unsigned int infinite_sides;  // of the region of definition: kLeft | kBottom | kRight | kTop
  double project_width;         // the project extent, in canonical coordinates
  double project_height;
  double pixel_aspect;
  bool ieee_infinity;  // canonical infinite sides as -inf and +inf, not the flags
  HostChoices choices = {};
};

// ctest lists each case by its name rather than by its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

int SampleBytes(const char* depth) {
  if (std::strcmp(depth, kOfxBitDepthShort) == 0) return 2;
  if (std::strcmp(depth, kOfxBitDepthFloat) == 0) return 4;
  return 1;
}

int Channels(const char* components) {
  return std::strcmp(components, kOfxImageComponentRGB) == 0 ? 3 : 4;
}

int PixelBytes(const FrameCase& c) {
  return SampleBytes(c.depth) * Channels(c.components);
}

int Width(const OfxRectI& r) {
  return r.x2 - r.x1;
}
int Height(const OfxRectI& r) {
  return r.y2 - r.y1;
}

bool Inside(const OfxRectI& r, int x, int y) {
  return x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
}

// Float pictures hold finite values only: any bits but the all-ones
// exponent, so tiny, huge and negative samples all occur.
void MakeFloatsFinite(TestImage& image, const char* depth) {
  if (std::strcmp(depth, kOfxBitDepthFloat) != 0) return;
  for (int y = image.bounds.y1; y < image.bounds.y2; ++y) {
    uint8_t* row = image.Pixel(image.bounds.x1, y);
    for (int i = 0; i < Width(image.bounds) * image.pixel_bytes; i += 4) {
      uint32_t bits;
      std::memcpy(&bits, row + i, 4);
      if ((bits & 0x7F800000u) == 0x7F800000u) bits &= ~0x40000000u;
      std::memcpy(row + i, &bits, 4);
    }
  }
}

// The output's region of definition as the host gives it, in pixels: the
// pattern, with the standard's infinite flags on the infinite sides.
OfxRectI RegionOfDefinition(const FrameCase& c) {
  OfxRectI rod = c.pattern;
  if (c.infinite_sides & kLeft) rod.x1 = kOfxFlagInfiniteMin;
  if (c.infinite_sides & kBottom) rod.y1 = kOfxFlagInfiniteMin;
  if (c.infinite_sides & kRight) rod.x2 = kOfxFlagInfiniteMax;
  if (c.infinite_sides & kTop) rod.y2 = kOfxFlagInfiniteMax;
  return rod;
}

// The same in canonical coordinates, as hosts before OFX 1.4 give it: the
// flags stay flags (or become infinities).
double Canonical(const FrameCase& c, int pixel, double pixels_per_unit) {
  const double infinity = std::numeric_limits<double>::infinity();
  if (pixel == kOfxFlagInfiniteMin) return c.ieee_infinity ? -infinity : pixel;
  if (pixel == kOfxFlagInfiniteMax) return c.ieee_infinity ? infinity : pixel;
  return pixel / pixels_per_unit;
}

OfxRectD CanonicalRegionOfDefinition(const FrameCase& c) {
  const OfxRectI rod = RegionOfDefinition(c);
  const double across = c.scale / c.pixel_aspect;
  return OfxRectD{Canonical(c, rod.x1, across), Canonical(c, rod.y1, c.scale),
                  Canonical(c, rod.x2, across), Canonical(c, rod.y2, c.scale)};
}

struct FrameImages {
  std::unique_ptr<TestImage> from, to, dest;
};

ImageLayout LayoutFor(const FrameCase& c, const OfxRectI& bounds, int which) {
  const bool mixed = c.rows == Rows::kMixed;
  const bool down = c.rows == Rows::kDown || (mixed && which != 1);
  return ImageLayout{bounds, PixelBytes(c), mixed ? 4 * (which + 1) + 3 : 0,
                     down,   c.depth,       c.components};
}

FrameImages MakeImages(const FrameCase& c) {
  FrameImages images;
  images.from = testhost::MakeImage(LayoutFor(c, c.from_bounds, 0), 11, true);
  images.to = testhost::MakeImage(LayoutFor(c, c.to_bounds, 1), 22, true);
  images.dest = testhost::MakeImage(LayoutFor(c, c.dest_bounds, 2), 33, false);
  MakeFloatsFinite(*images.from, c.depth);
  MakeFloatsFinite(*images.to, c.depth);
  images.dest->properties.SetDoubles(kOfxImagePropPixelAspectRatio, {c.pixel_aspect});
  if (!c.host_before_1_4) {
    const OfxRectI rod = RegionOfDefinition(c);
    images.dest->properties.SetInts(kOfxImagePropRegionOfDefinition,
                                    {rod.x1, rod.y1, rod.x2, rod.y2});
  }
  return images;
}

// The pattern's pixels of a source, row by row from the bottom, transparent
// black where the source has none.
std::vector<uint8_t> PatternPixels(const FrameCase& c, TestImage* source) {
  const size_t pixel = size_t(PixelBytes(c));
  std::vector<uint8_t> pixels(size_t(Width(c.pattern)) * size_t(Height(c.pattern)) * pixel, 0);
  if (source == nullptr) return pixels;
  for (int y = c.pattern.y1; y < c.pattern.y2; ++y) {
    for (int x = c.pattern.x1; x < c.pattern.x2; ++x) {
      if (!Inside(source->bounds, x, y)) continue;
      const size_t at =
          (size_t(y - c.pattern.y1) * size_t(Width(c.pattern)) + size_t(x - c.pattern.x1)) * pixel;
      std::memcpy(&pixels[at], source->Pixel(x, y), pixel);
    }
  }
  return pixels;
}

template <typename Sample, typename Blend>
std::vector<uint8_t> DrawDepth(const FrameCase& c, const std::vector<uint8_t>& a,
                               const std::vector<uint8_t>& b, float progress,
                               const model::Choices* choices, Blend blend) {
  const size_t count = a.size() / sizeof(Sample);
  std::vector<Sample> sa(count), sb(count), sd(count);
  std::memcpy(sa.data(), a.data(), a.size());
  std::memcpy(sb.data(), b.data(), b.size());
  if (choices == nullptr) {
    model::DrawSamples(sd.data(), sa.data(), sb.data(), Width(c.pattern), Height(c.pattern),
                       Channels(c.components), progress, blend);
  } else {
    model::DrawChosenSamples(sd.data(), sa.data(), sb.data(), Width(c.pattern), Height(c.pattern),
                             Channels(c.components), progress, *choices, blend);
  }
  std::vector<uint8_t> out(a.size());
  std::memcpy(out.data(), sd.data(), out.size());
  return out;
}

// The whole pattern as the model draws it: without choices, or with them
// (the choices model).
std::vector<uint8_t> ModelPattern(const FrameCase& c, float progress, TestImage* from,
                                  TestImage* to, const model::Choices* choices = nullptr) {
  const std::vector<uint8_t> a = PatternPixels(c, from);
  const std::vector<uint8_t> b = PatternPixels(c, to);
  if (Width(c.pattern) < 8 || Height(c.pattern) < 8) {
    // No diamonds: the nearer end point (NaN and negative values are A's).
    return progress >= 0.5f ? b : a;
  }
  if (SampleBytes(c.depth) == 2) {
    return DrawDepth<uint16_t>(c, a, b, progress, choices, model::BlendShort);
  }
  if (SampleBytes(c.depth) == 4) {
    return DrawDepth<float>(c, a, b, progress, choices, model::BlendFloat);
  }
  std::vector<uint8_t> d(a.size());
  const ptrdiff_t stride = ptrdiff_t(Width(c.pattern)) * PixelBytes(c);
  if (choices == nullptr) {
    model::DrawRegion(d.data(), a.data(), b.data(), Width(c.pattern), Height(c.pattern), stride,
                      PixelBytes(c), progress);
  } else {
    model::DrawChosenRegion(d.data(), a.data(), b.data(), Width(c.pattern), Height(c.pattern),
                            stride, PixelBytes(c), progress, *choices);
  }
  return d;
}

// The output image's storage after the window is drawn: the window's pixels
// from the model (transparent black outside the pattern), every other byte
// as it was.
std::vector<uint8_t> Expected(const FrameCase& c, const std::vector<uint8_t>& pattern,
                              const OfxRectI& window, TestImage& dest) {
  const size_t pixel = size_t(PixelBytes(c));
  const std::vector<uint8_t> before = dest.storage;
  std::vector<uint8_t> expected = before;
  for (int y = window.y1; y < window.y2; ++y) {
    for (int x = window.x1; x < window.x2; ++x) {
      const size_t at = size_t(dest.Pixel(x, y) - dest.storage.data());
      if (Inside(c.pattern, x, y)) {
        const size_t from =
            (size_t(y - c.pattern.y1) * size_t(Width(c.pattern)) + size_t(x - c.pattern.x1)) *
            pixel;
        std::memcpy(&expected[at], &pattern[from], pixel);
      } else {
        std::memset(&expected[at], 0, pixel);
      }
    }
  }
  return expected;
}

// The parameters a user set.
void SetChoices(Effect& instance, const FrameCase& c) {
  const HostChoices& choices = c.choices;
  if (!choices.set) return;
  auto& params = instance.params.params;
  params["Softness"]->value = choices.softness;
  if (choices.softness_keyed) {
    params["Softness"]->keys = {{0.0, 0.0}, {100.0, 2 * choices.softness}};
  }
  params["OuterRingFirst"]->value = choices.outer_first;
  params["Rings"]->value = choices.rings;
  params["Easing"]->value = choices.easing;
  params["Centre"]->value = choices.centre_x;
  params["Centre"]->second = choices.centre_y;
}

// The choices the model draws with, from the host's values at the frame's
// time by the rules: softness in 256ths and rings made even, both clamped;
// the centre in 65536ths of the pattern, its y counted from the pattern's
// first row, the bottom one (the picture fraction from the top turned over).
int Clamped(double value, int low, int high) {
  return value < low ? low : value > high ? high : int(value);
}

model::Choices ChoicesSeen(Effect* instance, double time, const FrameCase& c) {
  auto& params = instance->params.params;
  const double rings = params["Rings"]->ValueAt(time);
  model::Choices choices;
  choices.softness = Clamped(std::trunc(params["Softness"]->ValueAt(time) * 256), 0, 256);
  choices.outer_first = std::lround(params["OuterRingFirst"]->ValueAt(time)) != 0;
  choices.cells = Clamped(2 * std::floor(std::lround(rings) / 2.0), 8, 64);
  choices.centre_x = Clamped(std::trunc(c.choices.centre_x * 65536), 0, 65536);
  const int centre_y = Clamped(std::trunc(c.choices.centre_y * 65536), 0, 65536);
  choices.centre_y = 65536 - centre_y;
  choices.easing = int(std::lround(params["Easing"]->ValueAt(time)));
  return choices;
}

// The host's clip images, the progress and the old-host region of
// definition, for one render.
Effect* Prepare(Host& host, const FrameCase& c, FrameImages& images, double* time) {
  Effect* instance = host.CreateInstance(c.context);
  if (instance == nullptr) return nullptr;
  instance->clips["SourceFrom"]->image = images.from.get();
  instance->clips["SourceTo"]->image = c.to_missing ? nullptr : images.to.get();
  instance->clips["Output"]->image = images.dest.get();
  instance->clips["Output"]->region_of_definition = CanonicalRegionOfDefinition(c);
  instance->properties.SetDoubles(kOfxImageEffectPropProjectExtent,
                                  {c.project_width, c.project_height});
  testhost::ResetToDefaults(*instance);
  SetChoices(*instance, c);
  testhost::Param& progress = *instance->params.params["Transition"];
  if (std::strcmp(c.context, kOfxImageEffectContextGeneral) == 0) {
    // The user keyed the parameter: from 0 at frame 0 to 1 at frame 100.
    progress.keys = {{0.0, 0.0}, {100.0, 1.0}};
    *time = c.progress * 100.0;
  } else {
    progress.value = c.progress;
    *time = 17.0;
  }
  host.SetThreads(c.threads);
  return instance;
}

// The progress as the plug-in sees it: the parameter's value at the time,
// rounded to single precision as the DLL's host passes it.
float ProgressSeen(Effect* instance, double time) {
  return static_cast<float>(instance->params.params["Transition"]->ValueAt(time));
}

// The model's pattern for what the plug-in sees at the frame's time: with
// the choices the case sets, or without any.
std::vector<uint8_t> ModelFrame(const FrameCase& c, Effect* instance, double time, TestImage* from,
                                TestImage* to) {
  const model::Choices choices = ChoicesSeen(instance, time, c);
  return ModelPattern(c, ProgressSeen(instance, time), from, to,
                      c.choices.set ? &choices : nullptr);
}

class Frames : public LoadedPlugin, public ::testing::WithParamInterface<FrameCase> {};

// One frame rendered and compared with the model byte for byte, the bytes
// around the window and the sources included. USER, when given, acts on the
// prepared instance as a user would before the frame is drawn.
void ExpectTheModelsFrame(Host& host, const FrameCase& c,
                          const std::function<void(Effect*, double)>& user = {}) {
  FrameImages images = MakeImages(c);
  double time = 0.0;
  Effect* instance = Prepare(host, c, images, &time);
  ASSERT_NE(instance, nullptr);
  if (user) user(instance, time);
  const std::vector<uint8_t> pattern =
      ModelFrame(c, instance, time, images.from.get(), c.to_missing ? nullptr : images.to.get());
  const std::vector<uint8_t> expected = Expected(c, pattern, c.window, *images.dest);
  const std::vector<uint8_t> from_before = images.from->storage;
  const std::vector<uint8_t> to_before = images.to->storage;

  ASSERT_EQ(host.Render(instance, testhost::RenderRequest{time, c.window, c.scale}), kOfxStatOK);
  EXPECT_TRUE(images.dest->storage == expected) << "the output differs from the model";
  for (size_t i = 0; i < expected.size() && i < images.dest->storage.size(); ++i) {
    if (images.dest->storage[i] != expected[i]) {
      ADD_FAILURE() << "first difference at storage byte " << i << ": "
                    << int(images.dest->storage[i]) << " instead of " << int(expected[i]);
      break;
    }
  }
  EXPECT_TRUE(images.from->storage == from_before) << "SourceFrom was written";
  EXPECT_TRUE(images.to->storage == to_before) << "SourceTo was written";
  EXPECT_EQ(host.OutstandingImages(), 0) << "images fetched and not released";
  EXPECT_EQ(host.OutstandingAllocations(), 0) << "memory-suite blocks not freed";
  // Bands on the host's threads: all of them for a window tall enough.
  const std::vector<unsigned int> requests = host.TakeThreadRequests();
  for (unsigned int requested : requests) EXPECT_LE(requested, c.threads);
  if (c.threads > 1 && Height(c.window) >= 16 * int(c.threads)) {
    EXPECT_EQ(requests, std::vector<unsigned int>{c.threads});
  }
}

TEST_P(Frames, EqualTheModelAndWriteOnlyTheWindow) {
  ExpectTheModelsFrame(host_, GetParam());
}

constexpr OfxRectI kPattern = {3, -2, 40, 27};  // 37 x 29, off the origin
constexpr OfxRectI kTall = {-10, 5, 60, 175};   // 70 x 170: bands for 8 threads

FrameCase Base(const char* name) {
  return FrameCase{name,
                   kOfxImageEffectContextTransition,
                   kOfxBitDepthByte,
                   kOfxImageComponentRGBA,
                   kPattern,
                   kPattern,
                   kPattern,
                   false,
                   kPattern,
                   kPattern,
                   0.37,
                   Rows::kUp,
                   1.0,
                   1,
                   false,
                   0,
                   1920.0,
                   1080.0,
                   1.0,
                   false};
}

FrameCase WithProgress(const char* name, double progress) {
  FrameCase c = Base(name);
  c.progress = progress;
  return c;
}

FrameCase WithPixels(const char* name, const char* depth, const char* components, double progress,
                     Rows rows) {
  FrameCase c = Base(name);
  c.depth = depth;
  c.components = components;
  c.progress = progress;
  c.rows = rows;
  return c;
}

FrameCase WithSize(const char* name, int width, int height, double progress) {
  FrameCase c = Base(name);
  c.pattern = OfxRectI{7, 4, 7 + width, 4 + height};
  c.from_bounds = c.to_bounds = c.dest_bounds = c.window = c.pattern;
  c.progress = progress;
  return c;
}

FrameCase WithWindow(const char* name, OfxRectI window) {
  FrameCase c = Base(name);
  c.window = window;
  return c;
}

FrameCase WithBounds(const char* name, OfxRectI from, OfxRectI to, bool to_missing) {
  FrameCase c = Base(name);
  c.from_bounds = from;
  c.to_bounds = to;
  c.to_missing = to_missing;
  c.rows = Rows::kMixed;
  return c;
}

FrameCase WithThreads(const char* name, unsigned int threads, const char* depth) {
  FrameCase c = Base(name);
  c.pattern = c.from_bounds = c.to_bounds = c.dest_bounds = c.window = kTall;
  c.threads = threads;
  c.depth = depth;
  c.progress = 0.61;
  return c;
}

FrameCase InContext(FrameCase c, const char* context) {
  c.context = context;
  return c;
}

FrameCase AtHalfScale(const char* name, bool host_before_1_4) {
  // A 74 x 58 project at render scale 0.5: 37 x 29 pixels.
  FrameCase c = Base(name);
  c.pattern = c.from_bounds = c.to_bounds = c.dest_bounds = c.window = OfxRectI{0, 0, 37, 29};
  c.scale = 0.5;
  c.host_before_1_4 = host_before_1_4;
  c.rows = Rows::kDown;
  return c;
}

// A region of definition with infinite sides, as a generator's union with
// the other clip gives it: there the pattern is the project extent's, 45 x 31
// pixels at the render scale and pixel aspect.
FrameCase WithInfiniteRegion(const char* name, unsigned int sides, double scale, double aspect,
                             bool host_before_1_4) {
  constexpr OfxRectI kExtent = {0, 0, 45, 31};
  FrameCase c = Base(name);
  c.infinite_sides = sides;
  if (sides & kLeft) c.pattern.x1 = kExtent.x1;
  if (sides & kBottom) c.pattern.y1 = kExtent.y1;
  if (sides & kRight) c.pattern.x2 = kExtent.x2;
  if (sides & kTop) c.pattern.y2 = kExtent.y2;
  c.project_width = kExtent.x2 * aspect / scale;
  c.project_height = kExtent.y2 / scale;
  c.from_bounds = c.to_bounds = c.dest_bounds = c.window = c.pattern;
  c.scale = scale;
  c.pixel_aspect = aspect;
  c.host_before_1_4 = host_before_1_4;
  c.progress = 0.3;
  c.rows = Rows::kMixed;
  return c;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const FrameCase kFrameCases[] = {
    // Progress at the ends, on whole percents and between them, and NaN.
    WithProgress("progress_zero", 0.0),
    WithProgress("progress_minus_zero", -0.0),
    WithProgress("progress_below_zero", -0.25),
    WithProgress("progress_one", 1.0),
    WithProgress("progress_above_one", 1.75),
    WithProgress("progress_nan", kNaN),
    WithProgress("progress_one_percent", 0.01),
    WithProgress("progress_just_below_half", 0.4999),
    WithProgress("progress_half", 0.5),
    WithProgress("progress_between_percents", 0.735),
    WithProgress("progress_last_percent", 0.999),
    WithProgress("progress_smallest_above_zero", 1e-300),
    // The General context: the user keys the parameter.
    InContext(WithProgress("general_first_half", 0.23), kOfxImageEffectContextGeneral),
    InContext(WithProgress("general_second_half", 0.86), kOfxImageEffectContextGeneral),
    InContext(WithProgress("general_end", 1.0), kOfxImageEffectContextGeneral),
    // Depths and component layouts, rows either way.
    WithPixels("rgb_byte", kOfxBitDepthByte, kOfxImageComponentRGB, 0.37, Rows::kUp),
    WithPixels("rgb_byte_rows_down", kOfxBitDepthByte, kOfxImageComponentRGB, 0.64, Rows::kDown),
    WithPixels("rgba_byte_rows_down", kOfxBitDepthByte, kOfxImageComponentRGBA, 0.12, Rows::kDown),
    WithPixels("rgba_byte_rows_mixed", kOfxBitDepthByte, kOfxImageComponentRGBA, 0.77,
               Rows::kMixed),
    WithPixels("rgba_short", kOfxBitDepthShort, kOfxImageComponentRGBA, 0.37, Rows::kUp),
    WithPixels("rgb_short", kOfxBitDepthShort, kOfxImageComponentRGB, 0.91, Rows::kMixed),
    WithPixels("rgba_short_end", kOfxBitDepthShort, kOfxImageComponentRGBA, 1.0, Rows::kDown),
    WithPixels("rgba_float", kOfxBitDepthFloat, kOfxImageComponentRGBA, 0.44, Rows::kDown),
    WithPixels("rgb_float", kOfxBitDepthFloat, kOfxImageComponentRGB, 0.58, Rows::kUp),
    WithPixels("rgba_float_nan", kOfxBitDepthFloat, kOfxImageComponentRGBA, kNaN, Rows::kMixed),
    WithPixels("rgb_float_mixed", kOfxBitDepthFloat, kOfxImageComponentRGB, 0.02, Rows::kMixed),
    // Odd sizes, and frames under 8 x 8 (no diamonds: the nearer end point).
    WithSize("size_8x8", 8, 8, 0.3),
    WithSize("size_9x8", 9, 8, 0.52),
    WithSize("size_8x13", 8, 13, 0.3),
    WithSize("size_131x67", 131, 67, 0.68),
    WithSize("size_7x20_near_a", 7, 20, 0.4),
    WithSize("size_20x7_near_b", 20, 7, 0.6),
    WithSize("size_1x1_nan", 1, 1, kNaN),
    WithSize("size_5x5_half", 5, 5, 0.5),
    // Windows: single rows and columns, corners, windows reaching past the
    // pattern into the output's bounds, an empty window.
    WithWindow("window_bottom_row", OfxRectI{3, -2, 40, -1}),
    WithWindow("window_top_row", OfxRectI{3, 26, 40, 27}),
    WithWindow("window_middle_row", OfxRectI{3, 11, 40, 12}),
    WithWindow("window_first_column", OfxRectI{3, -2, 4, 27}),
    WithWindow("window_last_column", OfxRectI{39, -2, 40, 27}),
    WithWindow("window_inner", OfxRectI{10, 3, 29, 19}),
    WithWindow("window_one_pixel", OfxRectI{21, 12, 22, 13}),
    WithWindow("window_empty", OfxRectI{21, 12, 21, 12}),
    [] {
      FrameCase c = WithWindow("window_past_pattern", OfxRectI{0, -6, 45, 30});
      c.dest_bounds = OfxRectI{-1, -8, 46, 31};
      return c;
    }(),
    // Sources whose bounds differ from the output's: transparent black
    // outside them, or no image at all.
    WithBounds("bounds_from_inside", OfxRectI{9, 2, 31, 20}, kPattern, false),
    WithBounds("bounds_to_larger", kPattern, OfxRectI{-4, -9, 52, 33}, false),
    WithBounds("bounds_overlapping", OfxRectI{-5, 10, 20, 40}, OfxRectI{25, -20, 60, 5}, false),
    WithBounds("bounds_disjoint", OfxRectI{100, 100, 110, 110}, kPattern, false),
    WithBounds("bounds_to_missing", kPattern, kPattern, true),
    [] {
      FrameCase c = WithBounds("bounds_short_differ", OfxRectI{9, 2, 31, 20}, kPattern, false);
      c.depth = kOfxBitDepthShort;
      return c;
    }(),
    [] {
      FrameCase c = WithBounds("bounds_float_differ", kPattern, OfxRectI{0, 0, 20, 50}, false);
      c.depth = kOfxBitDepthFloat;
      c.progress = 0.81;
      return c;
    }(),
    // Render scale 0.5, from the image's region of definition and, as hosts
    // before OFX 1.4 give it, from the clip's.
    AtHalfScale("scale_half", false),
    AtHalfScale("scale_half_clip_region", true),
    // The host's threads.
    WithThreads("threads_1", 1, kOfxBitDepthByte),
    WithThreads("threads_2", 2, kOfxBitDepthByte),
    WithThreads("threads_8", 8, kOfxBitDepthByte),
    WithThreads("threads_8_short", 8, kOfxBitDepthShort),
    WithThreads("threads_8_float", 8, kOfxBitDepthFloat),
    [] {
      FrameCase c = WithThreads("threads_8_rows_mixed_bounds", 8, kOfxBitDepthByte);
      c.rows = Rows::kMixed;
      c.from_bounds = OfxRectI{0, 20, 50, 160};
      return c;
    }(),
    // Infinite regions of definition: the diamonds over the project extent.
    WithInfiniteRegion("rod_infinite", kAll, 1.0, 1.0, false),
    WithInfiniteRegion("rod_infinite_clip_region", kAll, 1.0, 1.0, true),
    WithInfiniteRegion("rod_infinite_across", kAcross, 1.0, 1.0, false),
    WithInfiniteRegion("rod_infinite_up_clip_region", kUp, 1.0, 1.0, true),
    // 3 to int32's maximum across: the right side is the flag.
    WithInfiniteRegion("rod_infinite_right_side", kRight, 1.0, 1.0, false),
    WithInfiniteRegion("rod_infinite_bottom_side_clip_region", kBottom, 1.0, 1.0, true),
    WithInfiniteRegion("rod_infinite_half_scale", kAll, 0.5, 1.0, false),
    WithInfiniteRegion("rod_infinite_anamorphic_half_scale_clip_region", kAll, 0.5, 2.0, true),
    [] {
      FrameCase c = WithInfiniteRegion("rod_ieee_infinities_clip_region", kAll, 1.0, 1.0, true);
      c.ieee_infinity = true;
      return c;
    }(),
    [] {
      // The images reach past the extent, as a generator's do; the
      // window's pixels outside it are transparent black.
      FrameCase c = WithInfiniteRegion("rod_infinite_images_past_extent", kAll, 1.0, 1.0, false);
      c.from_bounds = c.to_bounds = c.dest_bounds = c.window = OfxRectI{-6, -4, 52, 36};
      c.depth = kOfxBitDepthFloat;
      return c;
    }(),
};

INSTANTIATE_TEST_SUITE_P(Table, Frames, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- tiles -----------------------------------------------------------------

// A frame rendered as 4 x 3 uneven tiles, each its own render call, equals
// the frame rendered whole, byte for byte, and the model.
class Tiles : public LoadedPlugin, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Tiles, MakeTheWholeFrame) {
  const FrameCase& c = GetParam();
  FrameImages whole = MakeImages(c);
  double time = 0.0;
  Effect* instance = Prepare(host_, c, whole, &time);
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(host_.Render(instance, testhost::RenderRequest{time, c.window, c.scale}), kOfxStatOK);

  FrameImages tiled = MakeImages(c);
  instance = Prepare(host_, c, tiled, &time);
  const std::vector<uint8_t> expected = Expected(
      c, ModelFrame(c, instance, time, tiled.from.get(), tiled.to.get()), c.window, *tiled.dest);
  const int xs[5] = {c.window.x1, c.window.x1 + 5, c.window.x1 + 17, c.window.x2 - 9, c.window.x2};
  const int ys[4] = {c.window.y1, c.window.y1 + 7, c.window.y2 - 3, c.window.y2};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      const OfxRectI tile{xs[column], ys[row], xs[column + 1], ys[row + 1]};
      ASSERT_EQ(host_.Render(instance, testhost::RenderRequest{time, tile, c.scale}), kOfxStatOK);
    }
  }
  EXPECT_TRUE(tiled.dest->storage == whole.dest->storage) << "tiles differ from the whole frame";
  EXPECT_TRUE(tiled.dest->storage == expected) << "tiles differ from the model";
}

FrameCase Tiled(const char* name, const char* depth, Rows rows, unsigned int threads) {
  FrameCase c = Base(name);
  c.depth = depth;
  c.rows = rows;
  c.threads = threads;
  c.pattern = c.from_bounds = c.to_bounds = c.dest_bounds = c.window = OfxRectI{-3, 8, 58, 55};
  return c;
}

const FrameCase kTileCases[] = {
    Tiled("byte_rows_up", kOfxBitDepthByte, Rows::kUp, 1),
    Tiled("byte_rows_mixed_2_threads", kOfxBitDepthByte, Rows::kMixed, 2),
    Tiled("short_rows_down", kOfxBitDepthShort, Rows::kDown, 1),
    Tiled("float_rows_mixed", kOfxBitDepthFloat, Rows::kMixed, 2),
    InContext(Tiled("general_byte", kOfxBitDepthByte, Rows::kDown, 1),
              kOfxImageEffectContextGeneral),
    [] {
      // Every tile of an infinite region gets the same pattern, the
      // extent's, so the tiles make the whole frame.
      FrameCase c = Tiled("rod_infinite_short", kOfxBitDepthShort, Rows::kMixed, 2);
      c.infinite_sides = kAll;
      c.pattern = OfxRectI{0, 0, 50, 40};
      c.project_width = 50.0;
      c.project_height = 40.0;
      return c;
    }(),
};

INSTANTIATE_TEST_SUITE_P(Table, Tiles, ::testing::ValuesIn(kTileCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- the choices -------------------------------------------------------------

// Frames with the choices set, at every depth, against the choices model
// (the defaults are every case above: the parameters exist there and stay
// at their defaults).
HostChoices Chosen(double softness, int outer_first, int rings, double centre_x, double centre_y,
                   int easing) {
  return HostChoices{true, softness, outer_first, rings, centre_x, centre_y, easing, false};
}

FrameCase WithChoices(const char* name, const char* depth, double progress, HostChoices choices) {
  FrameCase c = Base(name);
  c.depth = depth;
  c.progress = progress;
  c.choices = choices;
  return c;
}

constexpr const char* kShort = kOfxBitDepthShort;
constexpr const char* kFloat = kOfxBitDepthFloat;
constexpr int kEaseIn = 1, kEaseOut = 2, kEaseInOut = 3;

const FrameCase kChoiceCases[] = {
    // The presets of the other products, at each depth.
    WithChoices("soft_byte", kOfxBitDepthByte, 0.37, Chosen(0.5, 0, 8, 0.5, 0.5, 0)),
    WithChoices("soft_short", kShort, 0.71, Chosen(0.5, 0, 8, 0.5, 0.5, 0)),
    WithChoices("soft_float", kFloat, 0.29, Chosen(0.5, 0, 8, 0.5, 0.5, 0)),
    WithChoices("outward_byte", kOfxBitDepthByte, 0.64, Chosen(0, 1, 8, 0.5, 0.5, 0)),
    WithChoices("outward_short", kShort, 0.37, Chosen(0, 1, 8, 0.5, 0.5, 0)),
    WithChoices("outward_float", kFloat, 0.86, Chosen(0, 1, 8, 0.5, 0.5, 0)),
    WithChoices("fine_byte", kOfxBitDepthByte, 0.44, Chosen(0.25, 0, 32, 0.5, 0.5, 0)),
    WithChoices("fine_float", kFloat, 0.44, Chosen(0.25, 0, 32, 0.5, 0.5, 0)),
    // The picture's top-left corner, and near the bottom right.
    WithChoices("corner_byte", kOfxBitDepthByte, 0.81, Chosen(0, 0, 16, 0.0, 0.0, 0)),
    WithChoices("corner_short", kShort, 0.19, Chosen(0, 0, 16, 0.0, 0.0, 0)),
    WithChoices("near_bottom_right_float", kFloat, 0.58, Chosen(0, 1, 12, 0.8, 0.9, kEaseInOut)),
    WithChoices("gentle_short", kShort, 0.23, Chosen(0.25, 0, 8, 0.5, 0.5, kEaseInOut)),
    WithChoices("gentle_float", kFloat, 0.77, Chosen(0.25, 0, 8, 0.5, 0.5, kEaseInOut)),
    // Each easing; odd rings count as the even number below.
    WithChoices("ease_in_odd_rings_float", kFloat, 0.58, Chosen(0, 0, 33, 0.5, 0.5, kEaseIn)),
    WithChoices("ease_out_byte", kOfxBitDepthByte, 0.12, Chosen(0, 0, 8, 0.5, 0.5, kEaseOut)),
    WithChoices("ease_in_out_half_short", kShort, 0.5, Chosen(0.75, 0, 8, 0.5, 0.5, kEaseInOut)),
    // Everything at once, off the centre, at full softness.
    WithChoices("all_short", kShort, 0.91, Chosen(1.0, 1, 10, 0.3, 0.7, kEaseOut)),
    WithChoices("all_float", kFloat, 0.33, Chosen(1.0, 1, 10, 0.3, 0.7, kEaseOut)),
    // Values past the ranges are clamped: the widest softness, 64 rings,
    // the centre on the region's edge.
    WithChoices("clamped_byte", kOfxBitDepthByte, 0.66, Chosen(1.5, 0, 100, -0.2, 1.3, 0)),
    WithChoices("clamped_float", kFloat, 0.66, Chosen(-1.0, 0, 2, 0.9, -3.0, kEaseIn)),
    // The end points stay the clips whatever the easing and softness.
    WithChoices("end_zero_float", kFloat, 0.0, Chosen(0.5, 1, 16, 0.2, 0.2, kEaseInOut)),
    WithChoices("end_one_short", kShort, 1.0, Chosen(0.5, 1, 16, 0.2, 0.2, kEaseOut)),
    [] {
      FrameCase c =
          WithChoices("rgb_rows_mixed_float", kFloat, 0.41, Chosen(0.5, 0, 12, 0.6, 0.4, kEaseIn));
      c.components = kOfxImageComponentRGB;
      c.rows = Rows::kMixed;
      return c;
    }(),
    [] {
      FrameCase c =
          WithChoices("rows_down_window_short", kShort, 0.52, Chosen(0.5, 1, 14, 0.5, 0.5, 0));
      c.rows = Rows::kDown;
      c.window = OfxRectI{10, 3, 29, 19};
      return c;
    }(),
    [] {
      FrameCase c = WithChoices("bounds_differ_byte", kOfxBitDepthByte, 0.47,
                                Chosen(0.25, 0, 16, 0.5, 0.5, 0));
      c.from_bounds = OfxRectI{9, 2, 31, 20};
      c.rows = Rows::kMixed;
      return c;
    }(),
    [] {
      FrameCase c =
          WithChoices("half_scale_float", kFloat, 0.62, Chosen(0.5, 0, 16, 0.25, 0.75, 0));
      c.pattern = c.from_bounds = c.to_bounds = c.dest_bounds = c.window = OfxRectI{0, 0, 37, 29};
      c.scale = 0.5;
      c.project_width = 74;
      c.project_height = 58;
      return c;
    }(),
    [] {
      FrameCase c = WithThreads("threads_8_short", 8, kShort);
      c.choices = Chosen(0.5, 0, 24, 0.4, 0.6, kEaseInOut);
      return c;
    }(),
    [] {
      FrameCase c = WithThreads("threads_8_float", 8, kFloat);
      c.choices = Chosen(0.5, 1, 24, 0.4, 0.6, 0);
      return c;
    }(),
    // Softness keyed over time: the value at the frame's time counts.
    [] {
      FrameCase c = InContext(WithChoices("keyed_softness_general_byte", kOfxBitDepthByte, 0.63,
                                          Chosen(0.4, 0, 8, 0.5, 0.5, 0)),
                              kOfxImageEffectContextGeneral);
      c.choices.softness_keyed = true;
      return c;
    }(),
    [] {
      FrameCase c = InContext(WithChoices("keyed_softness_general_float", kFloat, 0.36,
                                          Chosen(0.4, 1, 20, 0.5, 0.5, kEaseOut)),
                              kOfxImageEffectContextGeneral);
      c.choices.softness_keyed = true;
      return c;
    }(),
};

INSTANTIATE_TEST_SUITE_P(Chosen, Frames, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

// The presets as resources/presets.json has them, each choice it leaves out
// at its default, by their option in Preset (0 is none).
struct PickedPreset {
  int option;
  const char* name;
  HostChoices choices;
};
const PickedPreset kPickedPresets[] = {
    {1, "soft", Chosen(0.5, 0, 8, 0.5, 0.5, 0)},
    {2, "outward", Chosen(0, 1, 8, 0.5, 0.5, 0)},
    {3, "fine", Chosen(0.25, 0, 32, 0.5, 0.5, 0)},
    {4, "corner", Chosen(0, 0, 16, 0.0, 0.0, 0)},
    {5, "gentle", Chosen(0.25, 0, 8, 0.5, 0.5, kEaseInOut)},
};

// Every choice away from its default (and from every preset's), Softness
// keyed, as a user may have left them.
void SetUsersOwnChoices(Effect* instance) {
  auto& params = instance->params.params;
  params["Softness"]->value = 0.9;
  params["Softness"]->keys = {{0.0, 0.1}, {100.0, 0.9}};
  params["OuterRingFirst"]->value = 1;
  params["Rings"]->value = 40;
  params["Centre"]->value = 0.1;
  params["Centre"]->second = 0.9;
  params["Easing"]->value = kEaseOut;
}

std::vector<double> ValuesOfChoices(Effect* instance) {
  auto& params = instance->params.params;
  return {params["Softness"]->ValueAt(0.0), params["Softness"]->ValueAt(100.0),
          params["OuterRingFirst"]->value,  params["Rings"]->value,
          params["Centre"]->value,          params["Centre"]->second,
          params["Easing"]->value};
}

// Picking a preset sets every choice to the preset's, for all time, and the
// frame is then the model's with the preset's choices, at every depth.
TEST_F(LoadedPlugin, PickingAPresetSetsEveryChoiceAndDrawsThePresetsFrame) {
  for (const char* depth : {kOfxBitDepthByte, kShort, kFloat}) {
    for (const PickedPreset& preset : kPickedPresets) {
      SCOPED_TRACE(std::string(preset.name) + " " + depth);
      const HostChoices& p = preset.choices;
      FrameCase c = WithChoices(preset.name, depth, 0.61, p);
      ExpectTheModelsFrame(host_, c, [&](Effect* instance, double time) {
        SetUsersOwnChoices(instance);
        instance->params.params["Preset"]->value = preset.option;
        host_.TakePluginEdits();
        EXPECT_EQ(host_.ParamChanged(instance, "Preset", kOfxChangeUserEdited, time), kOfxStatOK);
        EXPECT_EQ(ValuesOfChoices(instance),
                  (std::vector<double>{p.softness, p.softness, double(p.outer_first),
                                       double(p.rings), p.centre_x, p.centre_y, double(p.easing)}));
        EXPECT_EQ(host_.TakePluginEdits(), (std::vector<std::string>{"Softness", "OuterRingFirst",
                                                                     "Rings", "Centre", "Easing"}));
        // As a host reports the plug-in's own edits back: nothing more is set.
        for (const char* name : {"Softness", "OuterRingFirst", "Rings", "Centre", "Easing"}) {
          EXPECT_EQ(host_.ParamChanged(instance, name, kOfxChangePluginEdited, time),
                    kOfxStatReplyDefault);
        }
        EXPECT_TRUE(host_.TakePluginEdits().empty());
        EXPECT_EQ(instance->params.params["Preset"]->value, preset.option);
      });
    }
  }
}

// Preset None changes nothing, nor does a host's own change of Preset (a
// project opening, an undo); a user's edit of a choice puts Preset back to
// None, so that the same preset can be picked again.
TEST_F(LoadedPlugin, PresetNoneAndChangesNotTheUsersLeaveTheChoices) {
  Effect* instance = host_.CreateInstance(kOfxImageEffectContextTransition);
  ASSERT_NE(instance, nullptr);
  SetUsersOwnChoices(instance);
  const std::vector<double> own = ValuesOfChoices(instance);
  auto& preset = instance->params.params["Preset"]->value;
  preset = 0;
  EXPECT_EQ(host_.ParamChanged(instance, "Preset", kOfxChangeUserEdited, 3.0), kOfxStatOK);
  EXPECT_EQ(ValuesOfChoices(instance), own);
  preset = 3;
  for (const char* reason : {kOfxChangePluginEdited, "OfxChangeTime"}) {
    EXPECT_EQ(host_.ParamChanged(instance, "Preset", reason, 3.0), kOfxStatReplyDefault) << reason;
    EXPECT_EQ(ValuesOfChoices(instance), own) << reason;
  }
  EXPECT_TRUE(host_.TakePluginEdits().empty());
  EXPECT_EQ(host_.ParamChanged(instance, "Preset", kOfxChangeUserEdited, 3.0), kOfxStatOK);
  EXPECT_NE(ValuesOfChoices(instance), own);
  host_.TakePluginEdits();
  for (const char* name : {"Softness", "OuterRingFirst", "Rings", "Centre", "Easing"}) {
    preset = 3;
    EXPECT_EQ(host_.ParamChanged(instance, name, kOfxChangeUserEdited, 3.0), kOfxStatOK) << name;
    EXPECT_EQ(preset, 0) << name;
    EXPECT_EQ(host_.TakePluginEdits(), std::vector<std::string>{"Preset"}) << name;
  }
  preset = 3;
  EXPECT_EQ(host_.ParamChanged(instance, "Transition", kOfxChangeUserEdited, 3.0),
            kOfxStatReplyDefault);
  EXPECT_EQ(preset, 3);
}

const FrameCase kChoiceTileCases[] = {
    [] {
      FrameCase c = Tiled("short", kShort, Rows::kMixed, 2);
      c.choices = Chosen(0.5, 0, 16, 0.3, 0.6, kEaseIn);
      return c;
    }(),
    [] {
      FrameCase c = Tiled("float", kFloat, Rows::kDown, 1);
      c.choices = Chosen(1.0, 1, 12, 0.5, 0.5, 0);
      return c;
    }(),
    [] {
      FrameCase c = Tiled("byte", kOfxBitDepthByte, Rows::kUp, 2);
      c.choices = Chosen(0.25, 0, 20, 0.7, 0.2, kEaseInOut);
      return c;
    }(),
};

INSTANTIATE_TEST_SUITE_P(Chosen, Tiles, ::testing::ValuesIn(kChoiceTileCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- the host thread's floating-point state --------------------------------

#if DIAMOND_TEST_MXCSR
// Float frames are the model's whatever rounding and flushing the host's
// thread has set (one thread, so the bands run on it), and the thread gets
// its state back.
struct FloatingPointState {
  const char* name;
  unsigned int csr;  // MXCSR
};

void PrintTo(const FloatingPointState& c, std::ostream* os) {
  *os << c.name;
}

class HostFloatingPointState : public LoadedPlugin,
                               public ::testing::WithParamInterface<FloatingPointState> {};

TEST_P(HostFloatingPointState, ChangesNoFloatSample) {
  FrameCase c =
      WithPixels("float_state", kOfxBitDepthFloat, kOfxImageComponentRGBA, 0.37, Rows::kMixed);
  for (double progress : {0.37, 0.86}) {
    c.progress = progress;
    FrameImages images = MakeImages(c);
    double time = 0.0;
    Effect* instance = Prepare(host_, c, images, &time);
    ASSERT_NE(instance, nullptr);
    const std::vector<uint8_t> expected = Expected(
        c, ModelPattern(c, ProgressSeen(instance, time), images.from.get(), images.to.get()),
        c.window, *images.dest);
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(GetParam().csr);
    const OfxStatus status =
        host_.Render(instance, testhost::RenderRequest{time, c.window, c.scale});
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(saved);
    ASSERT_EQ(status, kOfxStatOK);
    EXPECT_EQ(after, GetParam().csr) << "the host thread's state was not given back";
    EXPECT_TRUE(images.dest->storage == expected) << "at progress " << progress;
  }
}

constexpr unsigned int kMasked = 0x1F80;  // every exception masked, round to nearest
const FloatingPointState kFloatingPointStates[] = {
    {"flush_to_zero_and_denormals_are_zero", kMasked | 0x8040},
    {"round_down", kMasked | 0x2000},
    {"round_up", kMasked | 0x4000},
    {"round_toward_zero", kMasked | 0x6000},
    {"all_at_once", kMasked | 0x6000 | 0x8040},
};

INSTANTIATE_TEST_SUITE_P(Table, HostFloatingPointState, ::testing::ValuesIn(kFloatingPointStates),
                         [](const ::testing::TestParamInfo<FloatingPointState>& info) {
                           return std::string(info.param.name);
                         });
#endif

// ---- refusals --------------------------------------------------------------

// What the plug-in cannot draw is a host error with nothing written.
struct RefusalCase {
  const char* name;
  const char* dest_depth;
  const char* dest_components;
  const char* from_depth;
  const char* from_components;
  OfxRectI window;
  int dest_row_bytes;  // 0: as laid out
  bool no_output_image;
  int pattern_width;  // 0: the pattern is the images' bounds
  OfxStatus status;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// The render returns `status`, writes nothing of the output, and leaves no
// image fetched and no memory allocated.
void ExpectRefusal(Host& host, Effect* instance, double time, const OfxRectI& window,
                   OfxStatus status, const TestImage& dest) {
  const std::vector<uint8_t> before = dest.storage;
  EXPECT_EQ(host.Render(instance, testhost::RenderRequest{time, window, 1.0}), status);
  EXPECT_TRUE(dest.storage == before) << "a refused render wrote to the output";
  EXPECT_EQ(host.OutstandingImages(), 0);
  EXPECT_EQ(host.OutstandingAllocations(), 0);
}

class Refusals : public LoadedPlugin, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AreHostErrorsThatWriteNothing) {
  const RefusalCase& r = GetParam();
  FrameCase c = Base(r.name);
  FrameImages images = MakeImages(c);
  images.dest->properties.SetString(kOfxImageEffectPropPixelDepth, r.dest_depth);
  images.dest->properties.SetString(kOfxImageEffectPropComponents, r.dest_components);
  images.from->properties.SetString(kOfxImageEffectPropPixelDepth, r.from_depth);
  images.from->properties.SetString(kOfxImageEffectPropComponents, r.from_components);
  if (r.dest_row_bytes != 0)
    images.dest->properties.SetInts(kOfxImagePropRowBytes, {r.dest_row_bytes});
  double time = 0.0;
  Effect* instance = Prepare(host_, c, images, &time);
  ASSERT_NE(instance, nullptr);
  if (r.no_output_image) instance->clips["Output"]->image = nullptr;
  if (r.pattern_width != 0) {
    images.dest->properties.SetInts(
        kOfxImagePropRegionOfDefinition,
        {kPattern.x1, kPattern.y1, kPattern.x1 + r.pattern_width, kPattern.y2});
  }
  ExpectRefusal(host_, instance, time, r.window, r.status, *images.dest);
}

constexpr const char* kByte = kOfxBitDepthByte;
constexpr const char* kRgba = kOfxImageComponentRGBA;

const RefusalCase kRefusalCases[] = {
    {"half_floats", kOfxBitDepthHalf, kRgba, kOfxBitDepthHalf, kRgba, kPattern, 0, false, 0,
     kOfxStatErrImageFormat},
    {"alpha_only", kByte, kOfxImageComponentAlpha, kByte, kOfxImageComponentAlpha, kPattern, 0,
     false, 0, kOfxStatErrImageFormat},
    {"unknown_depth", "OfxBitDepthDouble", kRgba, "OfxBitDepthDouble", kRgba, kPattern, 0, false, 0,
     kOfxStatErrImageFormat},
    {"source_depth_differs", kByte, kRgba, kOfxBitDepthShort, kRgba, kPattern, 0, false, 0,
     kOfxStatErrImageFormat},
    {"source_components_differ", kByte, kRgba, kByte, kOfxImageComponentRGB, kPattern, 0, false, 0,
     kOfxStatErrImageFormat},
    {"window_past_output", kByte, kRgba, kByte, kRgba, OfxRectI{3, -2, 41, 27}, 0, false, 0,
     kOfxStatErrValue},
    {"window_below_output", kByte, kRgba, kByte, kRgba, OfxRectI{3, -3, 40, 27}, 0, false, 0,
     kOfxStatErrValue},
    {"window_inside_out", kByte, kRgba, kByte, kRgba, OfxRectI{20, 5, 10, 15}, 0, false, 0,
     kOfxStatErrValue},
    {"rows_shorter_than_pixels", kByte, kRgba, kByte, kRgba, kPattern, 37 * 4 - 1, false, 0,
     kOfxStatErrValue},
    {"no_output_image", kByte, kRgba, kByte, kRgba, kPattern, 0, true, 0, kOfxStatFailed},
    // Rows of 2^31 bytes or more: more than the renderer draws in one row.
    {"pattern_row_too_long", kByte, kRgba, kByte, kRgba, kPattern, 0, false, 1 << 29,
     kOfxStatErrValue},
};

INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// A host whose memory is full: its memory suite has none to give, on one
// thread or on eight, at every depth, with choices or without. Where the
// sources hold every row drawn, as hosts' images do, the frame takes no
// memory and is the model's; where a source row must be padded (a smaller
// source, or none), the render is the host's out-of-memory error with
// nothing written, and the same render given memory again is the model's.
class MemoryFull : public LoadedPlugin, public ::testing::WithParamInterface<FrameCase> {};

bool SourcesHoldTheWindow(const FrameCase& c) {
  const auto holds = [&c](const OfxRectI& r) {
    return r.x1 <= c.window.x1 && r.y1 <= c.window.y1 && r.x2 >= c.window.x2 && r.y2 >= c.window.y2;
  };
  return !c.to_missing && holds(c.from_bounds) && holds(c.to_bounds);
}

TEST_P(MemoryFull, DrawsWithTheSourcesRowsOrIsTheHostsOutOfMemoryError) {
  const FrameCase& c = GetParam();
  FrameImages images = MakeImages(c);
  double time = 0.0;
  Effect* instance = Prepare(host_, c, images, &time);
  ASSERT_NE(instance, nullptr);
  host_.memory_full = true;
  if (SourcesHoldTheWindow(c)) {
    ExpectTheModelsFrame(host_, c);
    host_.memory_full = false;
    return;
  }
  ExpectRefusal(host_, instance, time, c.window, kOfxStatErrMemory, *images.dest);
  host_.memory_full = false;
  host_.TakeThreadRequests();
  ExpectTheModelsFrame(host_, c);
}

FrameCase OnThreads(FrameCase c, unsigned int threads) {
  const FrameCase tall = WithThreads(c.name, threads, c.depth);
  c.pattern = c.from_bounds = c.to_bounds = c.dest_bounds = c.window = tall.window;
  c.threads = threads;
  return c;
}

// A source smaller than the pattern by a few rows and columns.
FrameCase WithSmallerSource(FrameCase c) {
  c.from_bounds = OfxRectI{c.pattern.x1 + 3, c.pattern.y1 + 2, c.pattern.x2 - 1, c.pattern.y2};
  c.rows = Rows::kMixed;
  return c;
}

const FrameCase kMemoryFullCases[] = {
    WithChoices("byte", kOfxBitDepthByte, 0.37, HostChoices{}),
    WithChoices("byte_soft", kOfxBitDepthByte, 0.37, Chosen(0.5, 1, 16, 0.3, 0.6, 2)),
    WithChoices("short_soft", kOfxBitDepthShort, 0.61, Chosen(0.5, 0, 8, 0.5, 0.5, 0)),
    WithChoices("float", kOfxBitDepthFloat, 0.61, HostChoices{}),
    OnThreads(WithChoices("byte_soft_eight_threads", kOfxBitDepthByte, 0.61,
                          Chosen(0.25, 0, 24, 0.5, 0.5, 3)),
              8),
    WithSmallerSource(WithChoices("byte_padded", kOfxBitDepthByte, 0.37, HostChoices{})),
    WithSmallerSource(
        WithChoices("float_soft_padded", kOfxBitDepthFloat, 0.61, Chosen(0.5, 0, 8, 0.5, 0.5, 0))),
    WithSmallerSource(OnThreads(
        WithChoices("short_padded_eight_threads", kOfxBitDepthShort, 0.37, HostChoices{}), 8)),
};

INSTANTIATE_TEST_SUITE_P(Table, MemoryFull, ::testing::ValuesIn(kMemoryFullCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

// Regions of definition and windows the renderer cannot count in int32
// pixels are refused, whichever way the host gives them; so is an infinite
// region without a project extent to put the diamonds in.
struct RegionRefusal {
  const char* name;
  bool host_before_1_4;  // the clip's canonical region, not the image's
  OfxRectI image_rod;
  OfxRectD clip_rod;
  bool project_extent;   // 45 x 31
  OfxRectI dest_bounds;  // as the host says; its pixels are kPattern's
  OfxRectI window;
  double pixel_aspect;
  OfxStatus status;
};

void PrintTo(const RegionRefusal& c, std::ostream* os) {
  *os << c.name;
}

class RegionRefusals : public LoadedPlugin, public ::testing::WithParamInterface<RegionRefusal> {};

TEST_P(RegionRefusals, AreHostErrorsThatWriteNothing) {
  const RegionRefusal& r = GetParam();
  FrameCase c = Base(r.name);
  c.progress = 0.3;
  c.host_before_1_4 = r.host_before_1_4;
  c.pixel_aspect = r.pixel_aspect;
  FrameImages images = MakeImages(c);
  if (!r.host_before_1_4) {
    images.dest->properties.SetInts(
        kOfxImagePropRegionOfDefinition,
        {r.image_rod.x1, r.image_rod.y1, r.image_rod.x2, r.image_rod.y2});
  }
  images.dest->properties.SetInts(kOfxImagePropBounds, {r.dest_bounds.x1, r.dest_bounds.y1,
                                                        r.dest_bounds.x2, r.dest_bounds.y2});
  double time = 0.0;
  Effect* instance = Prepare(host_, c, images, &time);
  ASSERT_NE(instance, nullptr);
  instance->clips["Output"]->region_of_definition = r.clip_rod;
  instance->properties.values.erase(kOfxImageEffectPropProjectExtent);
  if (r.project_extent) {
    instance->properties.SetDoubles(kOfxImageEffectPropProjectExtent, {45.0, 31.0});
  }
  ExpectRefusal(host_, instance, time, r.window, r.status, *images.dest);
}

constexpr int kMin = kOfxFlagInfiniteMin;
constexpr int kMax = kOfxFlagInfiniteMax;
constexpr int kHalf = 1 << 30;
constexpr OfxRectD kCanonicalPattern = {3, -2, 40, 27};

RegionRefusal ImageRegion(const char* name, OfxRectI rod, OfxStatus status) {
  return RegionRefusal{name, false, rod, kCanonicalPattern, true, kPattern, kPattern, 1.0, status};
}

RegionRefusal ClipRegion(const char* name, OfxRectD rod, OfxStatus status) {
  return RegionRefusal{name, true, kPattern, rod, true, kPattern, kPattern, 1.0, status};
}

RegionRefusal WithoutExtent(RegionRefusal r) {
  r.project_extent = false;
  return r;
}

// An output whose bounds, and the window in them, the host says are wider
// or taller than int32 counts (its pixels are not there: nothing may be
// written).
RegionRefusal Window(const char* name, OfxRectI bounds) {
  return RegionRefusal{name,   false,  kPattern, kCanonicalPattern, true,
                       bounds, bounds, 1.0,      kOfxStatErrValue};
}

const RegionRefusal kRegionRefusals[] = {
    ImageRegion("wider_than_int32", OfxRectI{-kHalf, -2, kHalf, 27}, kOfxStatErrValue),
    ImageRegion("taller_than_int32", OfxRectI{3, -kHalf, 40, kHalf}, kOfxStatErrValue),
    ImageRegion("finite_nearly_all_of_int32", OfxRectI{kMin + 1, -2, kMax - 1, 27},
                kOfxStatErrValue),
    // Its right side is infinite, the extent's 45, left of its left side.
    ImageRegion("left_side_past_the_extent", OfxRectI{60, -2, kMax, 27}, kOfxStatErrValue),
    WithoutExtent(ImageRegion("infinite_without_project_extent", OfxRectI{kMin, kMin, kMax, kMax},
                              kOfxStatFailed)),
    ClipRegion("clip_region_wider_than_int32", OfxRectD{-kHalf, -2, kHalf, 27}, kOfxStatErrValue),
    [] {
      // 1.5e9 canonical units at pixel aspect 0.5: 3e9 pixels.
      RegionRefusal r = ClipRegion("clip_region_past_int32_in_pixels", OfxRectD{3, -2, 1.5e9, 27},
                                   kOfxStatErrValue);
      r.pixel_aspect = 0.5;
      return r;
    }(),
    ClipRegion("clip_region_nan", OfxRectD{kNaN, -2, 40, 27}, kOfxStatErrValue),
    ClipRegion("clip_region_minus_infinity_as_maximum",
               OfxRectD{3, -2, -std::numeric_limits<double>::infinity(), 27}, kOfxStatErrValue),
    WithoutExtent(ClipRegion("clip_region_infinite_without_project_extent",
                             OfxRectD{kMin, kMin, kMax, kMax}, kOfxStatFailed)),
    Window("window_wider_than_int32", OfxRectI{-kHalf, -2, kHalf, -1}),
    Window("window_taller_than_int32", OfxRectI{3, -kHalf, 40, kHalf}),
};

INSTANTIATE_TEST_SUITE_P(Table, RegionRefusals, ::testing::ValuesIn(kRegionRefusals),
                         [](const ::testing::TestParamInfo<RegionRefusal>& info) {
                           return std::string(info.param.name);
                         });

// ---- the host's multithread suite ------------------------------------------

// Whatever the suite answers, or without one, the frame is the model's: a
// host that cannot run its threads gets the frame drawn on its calling
// thread.
struct ThreadSuiteCase {
  const char* name;
  testhost::MultiThreadAnswers answers;
};

void PrintTo(const ThreadSuiteCase& c, std::ostream* os) {
  *os << c.name;
}

class ThreadSuiteAnswers : public LoadedPlugin,
                           public ::testing::WithParamInterface<ThreadSuiteCase> {
 protected:
  void BeforeLoad(Host& host) override { host.multi_thread_answers = GetParam().answers; }
};

TEST_P(ThreadSuiteAnswers, GiveTheModelsFrame) {
  const FrameCase c = WithThreads(GetParam().name, 8, kOfxBitDepthByte);
  FrameImages images = MakeImages(c);
  double time = 0.0;
  Effect* instance = Prepare(host_, c, images, &time);
  ASSERT_NE(instance, nullptr);
  const std::vector<uint8_t> expected =
      Expected(c, ModelPattern(c, ProgressSeen(instance, time), images.from.get(), images.to.get()),
               c.window, *images.dest);
  ASSERT_EQ(host_.Render(instance, testhost::RenderRequest{time, c.window, c.scale}), kOfxStatOK);
  EXPECT_TRUE(images.dest->storage == expected) << "the output differs from the model";
  EXPECT_EQ(host_.OutstandingImages(), 0);
  EXPECT_EQ(host_.OutstandingAllocations(), 0);
}

testhost::MultiThreadAnswers Launching(unsigned int threads, OfxStatus answer) {
  testhost::MultiThreadAnswers answers;
  answers.launched_at_most = threads;
  answers.multi_thread = answer;
  return answers;
}

const ThreadSuiteCase kThreadSuiteCases[] = {
    {"all_threads", Launching(~0u, kOfxStatOK)},
    {"fewer_threads_than_asked", Launching(3, kOfxStatOK)},
    {"unsupported", Launching(0, kOfxStatErrUnsupported)},
    {"failed_to_launch", Launching(0, kOfxStatFailed)},
    {"called_from_its_own_thread", Launching(0, kOfxStatErrExists)},
    {"failed_after_one_thread_ran", Launching(1, kOfxStatFailed)},
    {"failed_after_one_band_of_eight", {true, kOfxStatOK, ~0u, 1, kOfxStatFailed}},
    {"cpu_count_failed", {true, kOfxStatFailed, ~0u, ~0u, kOfxStatOK}},
    {"no_suite", {false, kOfxStatOK, ~0u, ~0u, kOfxStatOK}},
};

INSTANTIATE_TEST_SUITE_P(Table, ThreadSuiteAnswers, ::testing::ValuesIn(kThreadSuiteCases),
                         [](const ::testing::TestParamInfo<ThreadSuiteCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
