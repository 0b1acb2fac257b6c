// SPDX-License-Identifier: MIT
// Runs libobs with no window (an X display is needed for its OpenGL), loads
// OBS's image-source and obs-transitions modules and the module under test,
// and writes the frames OBS's video output gives, as raw BGRA, for each
// case of a case file:
//   obs_frames MODULES.txt WIDTH HEIGHT A.png B.png CASES.txt
// MODULES.txt: one module a line, "BINARY<TAB>DATA_FOLDER".
// CASES.txt: one frame a line, "SOURCE<TAB>SETTINGS_JSON<TAB>T<TAB>OUT.bgra",
// where SOURCE is a transition id, drawn from A to B at manual time T, or
// "image" for A drawn alone. Prints "t=<the time OBS reports>" per frame.
#include <obs.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Frames after a change before one is taken: the tick that applies a new
// manual time and OBS's staging of the output lie in between.
constexpr int kSettleFrames = 6;

struct FrameGrab {
  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t count = 0;
  std::vector<uint8_t> last;
  uint32_t width = 0;
  uint32_t height = 0;
};

void TakeFrame(void* param, video_data* frame) {
  FrameGrab* grab = static_cast<FrameGrab*>(param);
  std::lock_guard<std::mutex> lock(grab->mutex);
  const size_t row = size_t{grab->width} * 4;
  grab->last.resize(row * grab->height);
  for (uint32_t y = 0; y < grab->height; ++y) {
    std::memcpy(&grab->last[y * row], frame->data[0] + size_t{y} * frame->linesize[0], row);
  }
  ++grab->count;
  grab->arrived.notify_all();
}

bool FrameAfterChange(FrameGrab* grab, std::vector<uint8_t>* out) {
  std::unique_lock<std::mutex> lock(grab->mutex);
  const uint64_t wanted = grab->count + kSettleFrames;
  if (!grab->arrived.wait_for(lock, std::chrono::seconds(30),
                              [&] { return grab->count >= wanted; })) {
    return false;
  }
  *out = grab->last;
  return true;
}

bool StartVideo(uint32_t width, uint32_t height) {
  obs_video_info video = {};
  video.graphics_module = "libobs-opengl";
  video.fps_num = 60;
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

bool LoadModules(const char* list) {
  std::ifstream file(list);
  std::string line;
  while (std::getline(file, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string binary = line.substr(0, tab), data = line.substr(tab + 1);
    obs_module_t* module = nullptr;
    if (obs_open_module(&module, binary.c_str(), data.c_str()) != MODULE_SUCCESS ||
        !obs_init_module(module)) {
      std::fprintf(stderr, "obs_frames: cannot load %s\n", binary.c_str());
      return false;
    }
  }
  obs_post_load_modules();
  return true;
}

obs_source_t* ImageSource(const char* name, const char* path) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_string(settings, "file", path);
  obs_source_t* source = obs_source_create("image_source", name, settings, nullptr);
  obs_data_release(settings);
  return source;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// One case: the source on the output, settled, and its frame written.
bool DrawCase(const std::vector<std::string>& fields, obs_source_t* a, obs_source_t* b,
              FrameGrab* grab) {
  const std::string& kind = fields[0];
  const float t = std::strtof(fields[2].c_str(), nullptr);
  obs_source_t* transition = nullptr;
  if (kind == "image") {
    obs_set_output_source(0, a);
  } else {
    obs_data_t* settings = obs_data_create_from_json(fields[1].c_str());
    transition = obs_source_create_private(kind.c_str(), "transition", settings);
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
  }
  std::vector<uint8_t> frame;
  const bool drawn = FrameAfterChange(grab, &frame);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: obs_frames MODULES.txt WIDTH HEIGHT A.png B.png CASES.txt\n");
    return 2;
  }
  const uint32_t width = static_cast<uint32_t>(std::atoi(argv[2]));
  const uint32_t height = static_cast<uint32_t>(std::atoi(argv[3]));
  if (!obs_startup("en-US", nullptr, nullptr)) {
    std::fprintf(stderr, "obs_frames: obs_startup failed\n");
    return 1;
  }
  bool ok = StartVideo(width, height) && LoadModules(argv[1]);
  if (ok) {
    obs_source_t* a = ImageSource("A", argv[4]);
    obs_source_t* b = ImageSource("B", argv[5]);
    FrameGrab grab;
    grab.width = width;
    grab.height = height;
    obs_add_raw_video_callback(nullptr, TakeFrame, &grab);
    ok = a != nullptr && b != nullptr && DrawCases(argv[6], a, b, &grab);
    obs_remove_raw_video_callback(TakeFrame, &grab);
    obs_source_release(a);
    obs_source_release(b);
  }
  obs_shutdown();
  return ok ? 0 : 1;
}
