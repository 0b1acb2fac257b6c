// SPDX-License-Identifier: MIT
#include "commands.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "contact_sheet.h"
#include "diamond/transition.h"
#include "frame_set.h"
#include "frames_at_once.h"
#include "help.h"
#include "host_error.h"
#include "memory_limit.h"
#include "options.h"
#include "pictures.h"
#include "plugin_host.h"

using diamond::kMinRegionSide;

namespace fxhost {

namespace {

constexpr int kBuiltinWidth = 640;
constexpr int kBuiltinHeight = 360;
// Three-digit frame names, and a contact sheet one can still read.
constexpr int kMaxFramesInASet = 1000;

std::unique_ptr<Plugin> LoadPlugin(const Options& options) {
  if (options.positional.empty()) throw HostError("no plug-in given (try fxhost --help)");
  const std::string& path = options.positional[0];
  return std::make_unique<Plugin>(WideFromUtf8(path), path);
}

std::string RegionText(const Region& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

std::string RefusalText(int32_t result, const Region& shown, int width, int height) {
  std::string text = "the plug-in refused region " + RegionText(shown) + " of the " +
                     std::to_string(width) + "x" + std::to_string(height) + " frame (result " +
                     std::to_string(result) + ")";
  if (shown.width < kMinRegionSide || shown.height < kMinRegionSide) {
    text += ": it draws only regions of at least 8x8 pixels";
  }
  return text;
}

// The user's region is in picture coordinates from the top left; the
// plug-in counts rows in memory order, which for a bottom-up DIB starts at the
// picture's bottom line.
Region PluginRegion(const Options& options, int width, int height) {
  if (!options.has_region) return Region{0, 0, width, height};
  const Region& r = options.region;
  if (r.width < 1 || r.height < 1) {
    throw HostError("--region " + RegionText(r) + ": is empty; the plug-in draws regions of at " +
                    "least " + std::to_string(kMinRegionSide) + "x" +
                    std::to_string(kMinRegionSide) + " pixels");
  }
  if (r.x < 0 || r.y < 0 || int64_t{r.x} + r.width > width || int64_t{r.y} + r.height > height) {
    throw HostError("--region " + RegionText(r) + ": lies outside the " + std::to_string(width) +
                    "x" + std::to_string(height) + " frame");
  }
  return Region{r.x, height - (r.y + r.height), r.width, r.height};
}

struct SourcePictures {
  RgbPicture a, b;
};

SourcePictures LoadSources(const Options& options) {
  SourcePictures sources;
  const size_t pictures = options.positional.size() - 1;
  if (pictures == 0) {
    const int width = options.has_size ? options.size.width : kBuiltinWidth;
    const int height = options.has_size ? options.size.height : kBuiltinHeight;
    sources.a = BuiltinPictureA(width, height);
    sources.b = BuiltinPictureB(width, height);
    return sources;
  }
  if (pictures != 2) throw HostError("give two pictures, A and B, or none for the built-in ones");
  sources.a = LoadPicture(options.positional[1]);
  sources.b = LoadPicture(options.positional[2]);
  if (options.has_size) {
    sources.a = ResizePicture(sources.a, options.size.width, options.size.height);
    sources.b = ResizePicture(sources.b, options.size.width, options.size.height);
  } else if (sources.b.width != sources.a.width || sources.b.height != sources.a.height) {
    std::fprintf(stderr, "fxhost: note: %s is %dx%d; scaled to %s's %dx%d\n",
                 options.positional[2].c_str(), sources.b.width, sources.b.height,
                 options.positional[1].c_str(), sources.a.width, sources.a.height);
    sources.b = ResizePicture(sources.b, sources.a.width, sources.a.height);
  }
  return sources;
}

// Holds the two frames as the host would; the pictures they came from are
// let go as soon as each is converted, to keep the peak memory low.
class FrameRenderer {
 public:
  FrameRenderer(const Plugin& plugin, SourcePictures&& sources, const Region& region,
                const Region& shown_region)
      : plugin_(plugin), region_(region), shown_region_(shown_region) {
    a_ = DibFromPicture(sources.a);
    sources.a = RgbPicture();
    b_ = DibFromPicture(sources.b);
    sources.b = RgbPicture();
  }

  int width() const { return a_.width; }
  int height() const { return a_.height; }

  // Outside the region the frame shows A, as the editor's would.
  RgbPicture Render(float progress) const {
    DibFrame dest = a_;
    const int32_t result = plugin_.Apply(a_, b_, dest, region_, progress);
    if (result != 1) throw HostError(RefusalText(result, shown_region_, a_.width, a_.height));
    return PictureFromDib(dest);
  }

 private:
  const Plugin& plugin_;
  DibFrame a_, b_;
  Region region_, shown_region_;
};

void PrintProgressBar(int done, int total, double fps) {
  constexpr int kBarWidth = 30;
  char bar[kBarWidth + 1];
  const int filled = done * kBarWidth / total;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %d/%d frames, %.1f fps, %.1f s left ", bar, done, total, fps,
               (total - done) / fps);
}

float FrameProgress(int index, int count) {
  return static_cast<float>(static_cast<double>(index) / (count - 1));
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args, "info", 0);
  if (options.help) return PrintHelp("info");
  if (options.positional.size() != 1) throw HostError("info takes one plug-in");
  const std::unique_ptr<Plugin> plugin = LoadPlugin(options);
  const EffectTexts texts = plugin->Describe();
  std::printf("category:    %s\nname:        %s\ndescription: %s\nhost words: ",
              texts.category.c_str(), texts.name.c_str(), texts.description.c_str());
  for (int32_t word : texts.host_words) std::printf(" %d", static_cast<int>(word));
  std::printf("\n");
  if (texts.lost_characters) {
    std::fprintf(stderr,
                 "fxhost: note: the texts show '?' where this process's ANSI code page (%u) "
                 "lacks their characters; run fxhost under code page 950 to see them (under "
                 "Wine: LC_ALL=zh_TW.Big5 wine fxhost.exe info ...)\n",
                 GetACP());
  }
  return 0;
}

namespace {

void RenderOneFrame(const FrameRenderer& renderer, const Options& options, OutputFormat format) {
  SavePicture(options.output, renderer.Render(options.progress), format);
}

// The frames, their files and the contact sheet, with up to `threads` frames
// drawn at once, each through the plug-in on a thread of its own with its
// thumbnail (one thread: each on this thread, in turn); the files are
// written in order.
void RenderFrameSet(const FrameRenderer& renderer, const Options& options) {
  FrameSetWriter set(options.output);
  const int count = options.frames;
  const ThumbnailSize thumbnail = ContactSheetThumbnail(count, renderer.width(), renderer.height());
  std::vector<RgbPicture> thumbnails;
  std::vector<float> progresses;
  for (int first = 0; first < count; first += options.threads) {
    const int batch = std::min(options.threads, count - first);
    std::vector<RgbPicture> frames(batch), small(batch);
    RunAtOnce(batch, [&](int slot) {
      frames[slot] = renderer.Render(FrameProgress(first + slot, count));
      small[slot] = ResizePicture(frames[slot], thumbnail.width, thumbnail.height);
    });
    for (int slot = 0; slot < batch; ++slot) {
      const int k = first + slot;
      progresses.push_back(FrameProgress(k, count));
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.png", k);
      set.Save(name, frames[slot]);
      frames[slot] = RgbPicture();
      thumbnails.push_back(std::move(small[slot]));
      std::fprintf(stderr, "\rfxhost: frame %d/%d", k + 1, count);
    }
  }
  std::fprintf(stderr, "\n");
  set.Save("contact-sheet.png", MakeContactSheet(thumbnails, progresses));
  set.Commit();
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args, "render",
                                       kProgressOption | kFramesOption | kOutputOption |
                                           kRegionOption | kSizeOption | kThreadsOption);
  if (options.help) return PrintHelp("render");
  if (options.output.empty()) throw HostError("-o: no output given");
  if (options.has_progress == (options.frames != 0)) {
    throw HostError("give either --progress P (one frame) or --frames N (a sequence)");
  }
  if (options.frames > kMaxFramesInASet) {
    throw HostError("--frames: at most " + std::to_string(kMaxFramesInASet) +
                    " frames in a set (frame_000.png to frame_999.png); for more, use pipe");
  }
  // Checked before any work: a wrong extension must not cost a render.
  const OutputFormat format =
      options.has_progress ? OutputFormatOf(options.output, "-o") : OutputFormat::kPng;
  if (options.has_progress) RefuseProtectedFile(options.output, "-o");
  const std::unique_ptr<Plugin> plugin = LoadPlugin(options);
  SourcePictures sources = LoadSources(options);
  const Region region = PluginRegion(options, sources.a.width, sources.a.height);
  const Region shown = options.has_region ? options.region : region;
  const FrameRenderer renderer(*plugin, std::move(sources), region, shown);
  if (options.has_progress) {
    RenderOneFrame(renderer, options, format);
  } else {
    RenderFrameSet(renderer, options);
  }
  return 0;
}

namespace {

// Reads one frame of raw bottom-up BGR rows (no padding) from stdin into a
// DIB frame, whose rows are padded; RAW holds one frame's bytes.
void ReadRawFrame(std::vector<uint8_t>& raw, DibFrame& frame, int index, const char* which) {
  if (std::fread(raw.data(), 1, raw.size(), stdin) != raw.size()) {
    throw HostError("stdin ended before frame " + std::to_string(index) + " of " + which);
  }
  const size_t raw_row = static_cast<size_t>(frame.width) * 3;
  for (int row = 0; row < frame.height; ++row) {
    std::memcpy(&frame.bits[static_cast<size_t>(row) * frame.stride], &raw[row * raw_row], raw_row);
  }
}

// Input left after the N pairs means the frames are not the size --size
// says (or there are more than N): what went out is not the transition, and
// must not pass for success. Waits for the writer to finish or send more.
void RefuseLeftoverInput(const Options& options) {
  if (std::fgetc(stdin) == EOF) return;
  throw HostError("stdin holds more than " + std::to_string(options.frames) + " pairs of " +
                  std::to_string(options.size.width) + "x" + std::to_string(options.size.height) +
                  " frames: is --size the frames' size? The frames written are not the transition");
}

// One pair of frames in, one frame out, each slot of a batch its own.
struct PipeSlot {
  DibFrame a, b, dest;
};

// pipe with up to options.threads frames drawn at once: a batch of pairs is
// read in order, each pair goes through the plug-in on a thread of its own,
// and the results are written in order. The bytes are those of one frame at
// a time.
void PipeFramesAtOnce(const Plugin& plugin, const Options& options, const Region& region,
                      const Region& shown) {
  const int width = options.size.width, height = options.size.height;
  const size_t raw_row = static_cast<size_t>(width) * 3;
  std::vector<PipeSlot> slots;
  std::vector<uint8_t> raw;
  try {
    DibFrame blank{width, height, DibStride(width), {}};
    blank.bits.assign(static_cast<size_t>(blank.stride) * height, 0);
    slots.assign(static_cast<size_t>(std::min(options.threads, options.frames)),
                 PipeSlot{blank, blank, blank});
    raw.resize(raw_row * height);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory("--threads " + std::to_string(options.threads) + " frames of " +
                     std::to_string(width) + "x" + std::to_string(height));
  }
  const auto start = std::chrono::steady_clock::now();
  const int slot_count = static_cast<int>(slots.size());
  for (int first = 0; first < options.frames; first += slot_count) {
    const int batch = std::min(slot_count, options.frames - first);
    for (int slot = 0; slot < batch; ++slot) {
      ReadRawFrame(raw, slots[slot].a, first + slot, "A");
      ReadRawFrame(raw, slots[slot].b, first + slot, "B");
    }
    std::vector<int32_t> results(batch, 0);
    RunAtOnce(batch, [&](int slot) {
      PipeSlot& pair = slots[slot];
      pair.dest.bits = pair.a.bits;
      results[slot] = plugin.Apply(pair.a, pair.b, pair.dest, region,
                                   FrameProgress(first + slot, options.frames));
    });
    for (int slot = 0; slot < batch; ++slot) {
      const int k = first + slot;
      if (results[slot] != 1) throw HostError(RefusalText(results[slot], shown, width, height));
      const DibFrame& dest = slots[slot].dest;
      for (int row = 0; row < height; ++row) {
        std::memcpy(&raw[row * raw_row], &dest.bits[static_cast<size_t>(row) * dest.stride],
                    raw_row);
      }
      if (std::fwrite(raw.data(), 1, raw.size(), stdout) != raw.size()) {
        throw HostError("stdout closed before frame " + std::to_string(k));
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      PrintProgressBar(k + 1, options.frames, (k + 1) / (seconds > 0 ? seconds : 1e-9));
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr, "\n");
  RefuseLeftoverInput(options);
}

}  // namespace

int RunPipe(const std::vector<std::string>& args) {
  const Options options =
      ParseOptions(args, "pipe", kSizeOption | kFramesOption | kRegionOption | kThreadsOption);
  if (options.help) return PrintHelp("pipe");
  if (!options.has_size) throw HostError("--size: pipe needs the frame size");
  if (options.frames == 0) throw HostError("--frames: pipe needs the number of frames");
  if (options.positional.size() != 1) throw HostError("pipe takes one plug-in");
  const std::unique_ptr<Plugin> plugin = LoadPlugin(options);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);

  const int width = options.size.width, height = options.size.height;
  const Region region = PluginRegion(options, width, height);
  const Region shown = options.has_region ? options.region : region;
  if (options.threads > 1) {
    PipeFramesAtOnce(*plugin, options, region, shown);
    return 0;
  }
  // Raw frames are bottom-up BGR rows without padding; DIB rows are padded.
  const size_t raw_row = static_cast<size_t>(width) * 3;
  DibFrame a{width, height, DibStride(width), {}};
  a.bits.assign(static_cast<size_t>(a.stride) * height, 0);
  DibFrame b = a, dest = a;
  std::vector<uint8_t> raw(raw_row * height);

  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < options.frames; ++k) {
    ReadRawFrame(raw, a, k, "A");
    ReadRawFrame(raw, b, k, "B");
    dest.bits = a.bits;
    const int32_t result = plugin->Apply(a, b, dest, region, FrameProgress(k, options.frames));
    if (result != 1) throw HostError(RefusalText(result, shown, width, height));
    for (int row = 0; row < height; ++row) {
      std::memcpy(&raw[row * raw_row], &dest.bits[static_cast<size_t>(row) * dest.stride], raw_row);
    }
    if (std::fwrite(raw.data(), 1, raw.size(), stdout) != raw.size()) {
      throw HostError("stdout closed before frame " + std::to_string(k));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = (k + 1) / (seconds > 0 ? seconds : 1e-9);
    PrintProgressBar(k + 1, options.frames, fps);
  }
  std::fflush(stdout);
  std::fprintf(stderr, "\n");
  RefuseLeftoverInput(options);
  return 0;
}

}  // namespace fxhost
