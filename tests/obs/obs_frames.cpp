// SPDX-License-Identifier: MIT
// Runs libobs with no window (an X display is needed for its OpenGL), loads
// OBS's image-source and obs-transitions modules and the module under test,
// and writes the frames OBS's video output gives, as raw BGRA, for each
// case of a case file:
//   obs_frames MODULES.txt WIDTH HEIGHT A.png B.png CASES.txt [main]
// With "main", each frame is read from the picture the source draws in
// OBS's main render instead of from the video output.
// MODULES.txt: one module a line, "BINARY<TAB>DATA_FOLDER", or search paths
// (see LoadModules). Prints the transitions OBS then offers, and the module
// transition's properties and defaults as OBS shows them (ListProperties).
// CASES.txt: one frame a line, "SOURCE<TAB>SETTINGS_JSON<TAB>T<TAB>OUT.bgra",
// where SOURCE is a transition id, drawn from A to B at manual time T, or
// "image_a" or "image_b" for that picture's image source drawn alone, or
// "loaded_a" for the texture OBS's image loading makes of A, or "updates"
// for the module transition drawn while another thread changes its settings
// (SETTINGS_JSON {"first": {...}, "second": {...}}; see DrawDuringUpdates).
// Settings that name a "preset" have it picked as OBS's Properties window
// does (PickInProperties), and print "settings=JSON" after; a text "NaN",
// "Infinity" or "-Infinity" in them is that double (CaseSettings). Prints
// "t=<the time OBS reports>" per frame.
#include <graphics/image-file.h>
#include <obs.h>
#include <util/platform.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kFramesPerSecond = 60;
constexpr uint64_t kFrameNanoseconds = 1000000000u / kFramesPerSecond;

// Frames are taken by their time: a frame is OBS's picture of a change only
// if the video thread's tick that applied it came after the change. When
// drawing falls behind, OBS hands a drawn frame on more than once, each copy
// stamped one frame later, so only frames with the time of a main render
// (recorded as it runs) are taken.
struct FrameGrab {
  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t wanted_after = UINT64_MAX;
  std::set<uint64_t> render_times;
  int taken = 0;
  std::vector<uint8_t> last;
  uint32_t width = 0;
  uint32_t height = 0;
  // Read from the main texture rather than the video output: the picture as
  // the source drew it, before the output's own draw (see TakeMainTexture).
  bool read_main = false;
  obs_source_t* direct_source = nullptr;
  gs_texrender_t* texrender = nullptr;
  gs_stagesurf_t* stage = nullptr;
};

void KeepRows(FrameGrab* grab, const uint8_t* data, uint32_t linesize, uint64_t timestamp) {
  std::lock_guard<std::mutex> lock(grab->mutex);
  if (timestamp <= grab->wanted_after) return;
  const size_t row = size_t{grab->width} * 4;
  grab->last.resize(row * grab->height);
  for (uint32_t y = 0; y < grab->height; ++y) {
    std::memcpy(&grab->last[y * row], data + size_t{y} * linesize, row);
  }
  ++grab->taken;
  grab->arrived.notify_all();
}

void TakeFrame(void* param, video_data* frame) {
  FrameGrab* grab = static_cast<FrameGrab*>(param);
  {
    std::lock_guard<std::mutex> lock(grab->mutex);
    if (grab->read_main || grab->render_times.erase(frame->timestamp) == 0) return;
  }
  KeepRows(grab, frame->data[0], frame->linesize[0], frame->timestamp);
}

// Draws the source into a texture of its own in OBS's main render, as OBS
// draws it into the canvas, and reads that back: no output stage between.
void TakeMainTexture(void* param, uint32_t, uint32_t) {
  FrameGrab* grab = static_cast<FrameGrab*>(param);
  obs_source_t* source = nullptr;
  {
    std::lock_guard<std::mutex> lock(grab->mutex);
    if (!grab->read_main) {
      const uint64_t now = obs_get_video_frame_time();
      if (now > grab->wanted_after) grab->render_times.insert(now);
      return;
    }
    if (grab->direct_source == nullptr) return;
    source = obs_source_get_ref(grab->direct_source);
  }
  if (source == nullptr) return;
  if (grab->texrender == nullptr) {
    grab->texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    grab->stage = gs_stagesurface_create(grab->width, grab->height, GS_RGBA);
  }
  gs_texrender_reset(grab->texrender);
  if (!gs_texrender_begin_with_color_space(grab->texrender, grab->width, grab->height,
                                           GS_CS_SRGB)) {
    obs_source_release(source);
    return;
  }
  vec4 clear_color;
  vec4_zero(&clear_color);
  gs_clear(GS_CLEAR_COLOR, &clear_color, 0.0f, 0);
  gs_ortho(0.0f, static_cast<float>(grab->width), 0.0f, static_cast<float>(grab->height), -100.0f,
           100.0f);
  obs_source_video_render(source);
  gs_texrender_end(grab->texrender);
  obs_source_release(source);
  gs_stage_texture(grab->stage, gs_texrender_get_texture(grab->texrender));
  uint8_t* data = nullptr;
  uint32_t linesize = 0;
  if (gs_stagesurface_map(grab->stage, &data, &linesize)) {
    // RGBA as staged; swapped to the BGRA order of the video output.
    std::vector<uint8_t> bgra(size_t{linesize} * grab->height);
    for (size_t at = 0; at + 3 < bgra.size(); at += 4) {
      bgra[at] = data[at + 2];
      bgra[at + 1] = data[at + 1];
      bgra[at + 2] = data[at];
      bgra[at + 3] = data[at + 3];
    }
    gs_stagesurface_unmap(grab->stage);
    KeepRows(grab, bgra.data(), linesize, obs_get_video_frame_time());
  }
}

// The second frame drawn wholly after now.
bool FrameAfterChange(FrameGrab* grab, std::vector<uint8_t>* out) {
  std::unique_lock<std::mutex> lock(grab->mutex);
  grab->wanted_after = os_gettime_ns() + kFrameNanoseconds;
  grab->taken = 0;
  const bool drawn =
      grab->arrived.wait_for(lock, std::chrono::seconds(60), [&] { return grab->taken >= 2; });
  grab->wanted_after = UINT64_MAX;
  grab->render_times.clear();
  if (drawn) *out = grab->last;
  return drawn;
}

bool StartVideo(uint32_t width, uint32_t height) {
  obs_video_info video = {};
#ifdef _WIN32
  video.graphics_module = "libobs-opengl";
#else
  // By its library's own name, as OBS Studio's frontend loads it on Linux:
  // the bare "libobs-opengl" finds only libobs-dev's link, which a machine
  // with OBS and no build tools does not have.
  video.graphics_module = "libobs-opengl.so.1";
#endif
  video.fps_num = kFramesPerSecond;
  video.fps_den = 1;
  video.base_width = width;
  video.base_height = height;
  video.output_width = width;
  video.output_height = height;
  // An RGBA output gives all-zero frames in OBS 29; BGRA works.
  video.output_format = VIDEO_FORMAT_BGRA;
  video.colorspace = VIDEO_CS_SRGB;
  video.range = VIDEO_RANGE_FULL;
  video.scale_type = OBS_SCALE_BICUBIC;
  video.gpu_conversion = true;
  const int result = obs_reset_video(&video);
  if (result != OBS_VIDEO_SUCCESS) {
    std::fprintf(stderr, "obs_frames: obs_reset_video failed (%d)\n", result);
    return false;
  }
  obs_audio_info audio = {};
  audio.samples_per_sec = 48000;
  audio.speakers = SPEAKERS_STEREO;
  return obs_reset_audio(&audio);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

// Of the modules OBS's search finds (in its default folders and the paths
// added), the ones the test needs; Debian's others need OBS Studio's window.
const char* const kSearchedModules[] = {"image-source", "obs-transitions", "diamond-fade"};

bool OpenModule(const char* binary, const char* data) {
  obs_module_t* module = nullptr;
  if (obs_open_module(&module, binary, data) != MODULE_SUCCESS || !obs_init_module(module)) {
    std::fprintf(stderr, "obs_frames: cannot load %s\n", binary);
    return false;
  }
  std::printf("module=%s\t%s\n", binary, data);
  return true;
}

void OpenSearchedModule(void* param, const obs_module_info2* info) {
  for (const char* wanted : kSearchedModules) {
    if (std::strcmp(info->name, wanted) == 0 && !OpenModule(info->bin_path, info->data_path)) {
      *static_cast<bool*>(param) = false;
    }
  }
}

// A line "BINARY<TAB>DATA_FOLDER" loads that module; a line
// "search<TAB>BINARY_FOLDER<TAB>DATA_FOLDER" adds a search path as OBS's own
// (%module% in DATA_FOLDER, or in both for a per-user folder), after which
// the modules the test needs are loaded from where OBS's search finds them.
bool LoadModules(const char* list) {
  std::ifstream file(list);
  std::string line;
  bool search = false;
  while (std::getline(file, line)) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() == 3 && fields[0] == "search") {
      obs_add_module_path(fields[1].c_str(), fields[2].c_str());
      search = true;
      continue;
    }
    if (fields.size() == 2 && !OpenModule(fields[0].c_str(), fields[1].c_str())) return false;
  }
  bool opened = true;
  if (search) obs_find_modules2(OpenSearchedModule, &opened);
  if (!opened) return false;
  obs_post_load_modules();
  return true;
}

// The transitions OBS offers, as "transition=ID<TAB>NAME" lines.
void ListTransitions() {
  const char* id = nullptr;
  for (size_t index = 0; obs_enum_transition_types(index, &id); ++index) {
    const char* name = obs_source_get_display_name(id);
    std::printf("transition=%s\t%s\n", id, name != nullptr ? name : "");
  }
}

constexpr const char* kModuleTransition = "diamond_fade_transition";

// The module transition's properties as OBS's window gets them:
// "property=NAME<TAB>LABEL<TAB>KIND[<TAB>MIN<TAB>MAX<TAB>STEP]" (KIND bool,
// int, float or list; a list's items follow as "item=NAME<TAB>LABEL<TAB>
// VALUE"), then "defaults=JSON".
void ListProperties() {
  obs_properties_t* properties = obs_get_source_properties(kModuleTransition);
  if (properties == nullptr) return;
  for (obs_property_t* p = obs_properties_first(properties); p != nullptr; obs_property_next(&p)) {
    const char* name = obs_property_name(p);
    std::printf("property=%s\t%s", name, obs_property_description(p));
    switch (obs_property_get_type(p)) {
      case OBS_PROPERTY_BOOL:
        std::printf("\tbool\n");
        break;
      case OBS_PROPERTY_INT:
        std::printf("\tint\t%d\t%d\t%d\n", obs_property_int_min(p), obs_property_int_max(p),
                    obs_property_int_step(p));
        break;
      case OBS_PROPERTY_FLOAT:
        std::printf("\tfloat\t%.17g\t%.17g\t%.17g\n", obs_property_float_min(p),
                    obs_property_float_max(p), obs_property_float_step(p));
        break;
      case OBS_PROPERTY_LIST:
        std::printf("\tlist\n");
        for (size_t item = 0; item < obs_property_list_item_count(p); ++item) {
          if (obs_property_list_format(p) == OBS_COMBO_FORMAT_STRING) {
            std::printf("item=%s\t%s\t%s\n", name, obs_property_list_item_name(p, item),
                        obs_property_list_item_string(p, item));
          } else {
            std::printf("item=%s\t%s\t%lld\n", name, obs_property_list_item_name(p, item),
                        obs_property_list_item_int(p, item));
          }
        }
        break;
      default:
        std::printf("\tother\n");
        break;
    }
  }
  obs_properties_destroy(properties);
  obs_data_t* defaults = obs_get_source_defaults(kModuleTransition);
  // The defaults live apart from the values: written out as the values
  // OBS's window shows for a new transition.
  obs_data_t* shown = obs_data_create();
  for (obs_data_item_t* item = obs_data_first(defaults); item != nullptr;
       obs_data_item_next(&item)) {
    const char* name = obs_data_item_get_name(item);
    switch (obs_data_item_gettype(item)) {
      case OBS_DATA_BOOLEAN:
        obs_data_set_bool(shown, name, obs_data_item_get_default_bool(item));
        break;
      case OBS_DATA_STRING:
        obs_data_set_string(shown, name, obs_data_item_get_default_string(item));
        break;
      case OBS_DATA_NUMBER:
        if (obs_data_item_numtype(item) == OBS_DATA_NUM_INT) {
          obs_data_set_int(shown, name, obs_data_item_get_default_int(item));
        } else {
          obs_data_set_double(shown, name, obs_data_item_get_default_double(item));
        }
        break;
      default:
        break;
    }
  }
  std::printf("defaults=%s\n", obs_data_get_json(shown));
  obs_data_release(shown);
  obs_data_release(defaults);
}

obs_source_t* ImageSource(const char* name, const char* path) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_string(settings, "file", path);
  obs_source_t* source = obs_source_create("image_source", name, settings, nullptr);
  obs_data_release(settings);
  return source;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The picture as OBS's image loading makes its texture, read straight back
// with no draw: what the image source starts from.
bool LoadedTexture(const char* path, std::vector<uint8_t>* bgra) {
  gs_image_file4_t image;
  gs_image_file4_init(&image, path, GS_IMAGE_ALPHA_PREMULTIPLY_SRGB);
  obs_enter_graphics();
  gs_image_file4_init_texture(&image);
  gs_image_file_t* const plain = &image.image3.image2.image;
  bool read = false;
  if (plain->texture != nullptr) {
    gs_stagesurf_t* stage = gs_stagesurface_create(plain->cx, plain->cy, plain->format);
    gs_stage_texture(stage, plain->texture);
    uint8_t* data = nullptr;
    uint32_t linesize = 0;
    if (gs_stagesurface_map(stage, &data, &linesize)) {
      const bool rgba = plain->format == GS_RGBA;
      bgra->resize(size_t{plain->cx} * plain->cy * 4);
      for (uint32_t y = 0; y < plain->cy; ++y) {
        for (uint32_t x = 0; x < plain->cx; ++x) {
          const uint8_t* in = data + size_t{y} * linesize + size_t{x} * 4;
          uint8_t* out = &(*bgra)[(size_t{y} * plain->cx + x) * 4];
          out[0] = in[rgba ? 2 : 0];
          out[1] = in[1];
          out[2] = in[rgba ? 0 : 2];
          out[3] = in[3];
        }
      }
      gs_stagesurface_unmap(stage);
      read = true;
    }
    gs_stagesurface_destroy(stage);
  }
  gs_image_file4_free(&image);
  obs_leave_graphics();
  return read;
}

const char* g_picture_a = nullptr;

// The settings of a case: its JSON, where a string "NaN", "Infinity" or
// "-Infinity" stands for that double, which OBS's settings can hold (a
// script sets them) but JSON cannot.
obs_data_t* CaseSettings(const std::string& json) {
  obs_data_t* settings = obs_data_create_from_json(json.c_str());
  const double infinity = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> kStandIns[] = {
      {"NaN", std::numeric_limits<double>::quiet_NaN()},
      {"Infinity", infinity},
      {"-Infinity", -infinity}};
  std::vector<std::pair<std::string, double>> numbers;
  for (obs_data_item_t* item = obs_data_first(settings); item != nullptr;
       obs_data_item_next(&item)) {
    if (obs_data_item_gettype(item) != OBS_DATA_STRING) continue;
    for (const auto& stand_in : kStandIns) {
      if (std::strcmp(obs_data_item_get_string(item), stand_in.first) == 0) {
        numbers.emplace_back(obs_data_item_get_name(item), stand_in.second);
      }
    }
  }
  for (const auto& number : numbers)
    obs_data_set_double(settings, number.first.c_str(), number.second);
  return settings;
}

// A copy of the object NAME of DATA: a source keeps the settings it is made
// with as its own, which later updates change.
obs_data_t* CopyOfObject(obs_data_t* data, const char* name) {
  obs_data_t* object = obs_data_get_obj(data, name);
  obs_data_t* copy = obs_data_create_from_json(obs_data_get_json(object));
  obs_data_release(object);
  return copy;
}

// As OBS's Properties window picks a list item: the setting written, the
// property's modified callback run on the window's settings, then the
// source updated with them.
void PickInProperties(obs_source_t* transition, const char* property_name) {
  obs_properties_t* properties = obs_source_properties(transition);
  obs_property_t* property = obs_properties_get(properties, property_name);
  obs_data_t* settings = obs_source_get_settings(transition);
  if (property != nullptr) obs_property_modified(property, settings);
  obs_source_update(transition, settings);
  std::printf("settings=%s\n", obs_data_get_json(settings));
  obs_data_release(settings);
  obs_properties_destroy(properties);
}

// While OBS draws the transition, another thread changes its settings back
// and forth between two sets as fast as it can, as a script or the window
// can, until OBS has drawn a few frames; then the first set is left in place
// and its frame written to OUT. The frames drawn meanwhile are not kept:
// libobs defers a transition's update to its graphics thread, which reads
// the settings object while this thread changes it, so they may show a mix
// of the two sets that OBS itself made. Prints "updates=N" and, from
// "output_flags=", the transition's flags as libobs gives them.
bool DrawDuringUpdates(obs_source_t* transition, obs_data_t* first, obs_data_t* second,
                       FrameGrab* grab);

// One case: the source on the output, settled, and its frame written.
bool DrawCase(const std::vector<std::string>& fields, obs_source_t* a, obs_source_t* b,
              FrameGrab* grab) {
  const std::string& kind = fields[0];
  const float t = std::strtof(fields[2].c_str(), nullptr);
  if (kind == "loaded_a") {
    std::vector<uint8_t> loaded;
    std::printf("t=loaded\n");
    return LoadedTexture(g_picture_a, &loaded) && WriteFile(fields[3], loaded);
  }
  obs_source_t* transition = nullptr;
  if (kind == "image_a" || kind == "image_b") {
    obs_set_output_source(0, kind == "image_a" ? a : b);
  } else {
    const bool updates = kind == "updates";
    obs_data_t* both = updates ? obs_data_create_from_json(fields[1].c_str()) : nullptr;
    obs_data_t* settings = updates ? CopyOfObject(both, "first") : CaseSettings(fields[1]);
    transition = obs_source_create_private(updates ? kModuleTransition : kind.c_str(), "transition",
                                           settings);
    obs_data_release(settings);
    if (transition == nullptr) {
      std::fprintf(stderr, "obs_frames: no transition %s\n", kind.c_str());
      return false;
    }
    obs_transition_set(transition, a);
    obs_set_output_source(0, transition);
    obs_transition_start(transition, OBS_TRANSITION_MODE_MANUAL, 0, b);
    obs_transition_set_manual_torque(transition, 0.0f, 0.0f);
    obs_transition_set_manual_time(transition, t);
    if (updates) {
      obs_data_t* first = obs_data_get_obj(both, "first");
      obs_data_t* second = obs_data_get_obj(both, "second");
      const bool drawn = DrawDuringUpdates(transition, first, second, grab);
      obs_data_release(first);
      obs_data_release(second);
      obs_data_release(both);
      if (!drawn) {
        obs_set_output_source(0, nullptr);
        obs_source_release(transition);
        return false;
      }
    } else {
      obs_data_t* current = obs_source_get_settings(transition);
      const bool picks_preset = obs_data_get_string(current, "preset")[0] != '\0';
      obs_data_release(current);
      if (picks_preset) PickInProperties(transition, "preset");
    }
  }
  {
    std::lock_guard<std::mutex> lock(grab->mutex);
    grab->direct_source = transition != nullptr ? transition : (kind == "image_a" ? a : b);
  }
  std::vector<uint8_t> frame;
  const bool drawn = FrameAfterChange(grab, &frame);
  {
    std::lock_guard<std::mutex> lock(grab->mutex);
    grab->direct_source = nullptr;
  }
  if (transition != nullptr) {
    std::printf("t=%.9g\n", static_cast<double>(obs_transition_get_time(transition)));
  } else {
    std::printf("t=image\n");
  }
  obs_set_output_source(0, nullptr);
  obs_source_release(transition);
  if (!drawn) {
    std::fprintf(stderr, "obs_frames: OBS gave no frames\n");
    return false;
  }
  return WriteFile(fields[3], frame);
}

bool DrawDuringUpdates(obs_source_t* transition, obs_data_t* first, obs_data_t* second,
                       FrameGrab* grab) {
  constexpr int kFramesMeanwhile = 6;
  std::atomic<bool> stop{false};
  std::atomic<long> count{0};
  std::thread writer([&] {
    while (!stop.load()) {
      obs_source_update(transition, count.load() % 2 == 0 ? second : first);
      count.fetch_add(1);
    }
  });
  bool drawn = true;
  for (int frame = 0; frame < kFramesMeanwhile && drawn; ++frame) {
    std::vector<uint8_t> bytes;
    drawn = FrameAfterChange(grab, &bytes);
  }
  stop.store(true);
  writer.join();
  std::printf("updates=%ld\noutput_flags=%u\n", count.load(),
              obs_source_get_output_flags(transition));
  obs_source_update(transition, first);
  return drawn;
}

bool DrawCases(const char* cases, obs_source_t* a, obs_source_t* b, FrameGrab* grab) {
  std::ifstream file(cases);
  std::string line;
  while (std::getline(file, line)) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() != 4) continue;
    if (!DrawCase(fields, a, b, grab)) return false;
    std::fflush(stdout);
  }
  return true;
}

// OBS's log on stderr, where the test shows it when the driver fails.
void LogToStderr(int level, const char* format, va_list args, void*) {
  if (level > LOG_INFO) return;
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && !(argc == 8 && std::strcmp(argv[7], "main") == 0)) {
    std::fprintf(stderr,
                 "usage: obs_frames MODULES.txt WIDTH HEIGHT A.png B.png CASES.txt [main]\n");
    return 2;
  }
  const uint32_t width = static_cast<uint32_t>(std::atoi(argv[2]));
  const uint32_t height = static_cast<uint32_t>(std::atoi(argv[3]));
  const bool read_main = argc == 8;
  // OBS rounds its output down to even sides; the main render takes any.
  if (!read_main && (width % 2 != 0 || height % 2 != 0)) {
    std::fprintf(stderr, "obs_frames: the video output needs even sides; use main\n");
    return 2;
  }
  base_set_log_handler(LogToStderr, nullptr);
  if (!obs_startup("en-US", nullptr, nullptr)) {
    std::fprintf(stderr, "obs_frames: obs_startup failed\n");
    return 1;
  }
  bool ok = StartVideo(width, height) && LoadModules(argv[1]);
  if (ok) {
    ListTransitions();
    ListProperties();
    g_picture_a = argv[4];
    obs_source_t* a = ImageSource("A", argv[4]);
    obs_source_t* b = ImageSource("B", argv[5]);
    FrameGrab grab;
    grab.width = width;
    grab.height = height;
    grab.read_main = read_main;
    obs_add_main_render_callback(TakeMainTexture, &grab);
    obs_add_raw_video_callback(nullptr, TakeFrame, &grab);
    ok = a != nullptr && b != nullptr && DrawCases(argv[6], a, b, &grab);
    obs_remove_raw_video_callback(TakeFrame, &grab);
    obs_remove_main_render_callback(TakeMainTexture, &grab);
    obs_enter_graphics();
    gs_texrender_destroy(grab.texrender);
    gs_stagesurface_destroy(grab.stage);
    obs_leave_graphics();
    obs_source_release(a);
    obs_source_release(b);
  }
  obs_shutdown();
  return ok ? 0 : 1;
}
