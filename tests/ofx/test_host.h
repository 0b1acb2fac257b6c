// SPDX-License-Identifier: MIT
#pragma once

// An OpenFX host of our own for the tests: it loads a bundle's binary
// (dlopen, or LoadLibrary under Wine), implements the suites the plug-in
// calls (properties, parameters, clips and images, memory, a multithread
// suite with real threads), and lays images out as hosts do: y up, rows of
// either sign, bounds of their own, poisoned bytes around every image.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ofx_api.h"

namespace testhost {

struct Property {
  std::vector<std::string> strings;
  std::vector<double> doubles;
  std::vector<int> ints;
  std::vector<void*> pointers;
};

struct PropertySet {
  std::map<std::string, Property> values;
  void SetString(const std::string& name, const std::string& value);
  void SetInts(const std::string& name, std::vector<int> values);
  void SetDoubles(const std::string& name, std::vector<double> values);
  void SetPointer(const std::string& name, void* value);
  const Property* Find(const std::string& name) const;
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
};

// An image in memory as a host keeps it: `margin` poisoned bytes before the
// first and after the last row, rows `row_bytes` apart (more than a row's
// pixels when padded, negative when the host keeps the top row first).
struct TestImage {
  std::vector<uint8_t> storage;
  OfxRectI bounds{};
  ptrdiff_t row_bytes = 0;
  int pixel_bytes = 0;
  size_t first_row_offset = 0;  // where row bounds.y1 starts in storage
  PropertySet properties;

  uint8_t* Pixel(int x, int y) {
    return storage.data() + first_row_offset + (ptrdiff_t(y) - bounds.y1) * row_bytes +
           (ptrdiff_t(x) - bounds.x1) * pixel_bytes;
  }
};

struct ImageLayout {
  OfxRectI bounds;
  int pixel_bytes;
  int padding_bytes;   // extra bytes at the end of every row
  bool top_row_first;  // negative row bytes
  const char* depth;
  const char* components;
};

// Storage filled with poison, the bounds' pixels with `seed`'s random bytes
// (or poison too, for an output).
std::unique_ptr<TestImage> MakeImage(const ImageLayout& layout, uint32_t seed, bool fill_pixels);

struct Clip {
  std::string name;
  PropertySet properties;
  TestImage* image = nullptr;  // what clipGetImage returns; none: kOfxStatFailed
  OfxRectD region_of_definition{};
};

// A double, 2D double, integer, checkbox or choice parameter. Integers,
// checkboxes and choices are given to the plug-in as the nearest int.
struct Param {
  std::string type;  // kOfxParamType...
  PropertySet properties;
  std::map<double, double> keys;  // time -> value, linear between keys
  double value = 0.0;             // when there are no keys
  double second = 0.0;            // a 2D parameter's y, never keyed
  double ValueAt(double time) const;
};

struct ParamSet {
  std::map<std::string, std::unique_ptr<Param>> params;
  std::vector<std::string> order;  // the names in the order they were defined
};

struct Effect {
  PropertySet properties;
  ParamSet params;
  std::map<std::string, std::unique_ptr<Clip>> clips;
};

// Every parameter of an instance at its default, as a host sets them when it
// makes the instance.
void ResetToDefaults(Effect& instance);

struct RenderRequest {
  double time = 0.0;
  OfxRectI window{};
  double scale = 1.0;
};

// The multithread suite's threads, kept from one call to the next as hosts
// keep theirs: index 0 runs on the calling thread, the others on workers
// made when first needed. One call at a time.
class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void Run(OfxThreadFunctionV1* function, unsigned int threads, void* argument);

 private:
  void Work(unsigned int index);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  uint64_t generation_ = 0;
  unsigned int remaining_ = 0;
  bool stop_ = false;
  OfxThreadFunctionV1* function_ = nullptr;
  unsigned int threads_ = 0;
  void* argument_ = nullptr;
};

// How the multithread suite answers; by default it offers every thread asked
// for and returns kOfxStatOK. The standard lets a host launch fewer threads
// than asked, and multiThread fail (kOfxStatFailed: could not launch;
// kOfxStatErrExists: called from one of the threads it runs).
struct MultiThreadAnswers {
  bool offered = true;                  // read when the plug-in fetches its suites, in Load
  OfxStatus cpu_count = kOfxStatOK;     // what multiThreadNumCPUs returns
  unsigned int launched_at_most = ~0u;  // threads multiThread launches (0: none)
  unsigned int bands_run = ~0u;         // how many of them call the function before it gives up
  OfxStatus multi_thread = kOfxStatOK;  // what multiThread returns after they ran
};

// One loaded plug-in binary and the host around it. One at a time.
class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads the binary, checks its two exports and runs load and describe.
  // Returns "" or what went wrong.
  std::string Load(const std::string& binary_path);
  const OfxPlugin* plugin() const { return plugin_; }
  Effect& descriptor() { return descriptor_; }

  // Describes the plug-in in a context and makes an instance of it.
  OfxStatus DescribeInContext(const std::string& context, Effect** context_descriptor);
  Effect* CreateInstance(const std::string& context);
  OfxStatus Render(Effect* instance, const RenderRequest& request);
  OfxStatus CallAction(const char* action, void* handle, PropertySet* in_args);
  // kOfxActionInstanceChanged for one parameter, as a host sends it after a
  // change (REASON kOfxChangeUserEdited, kOfxChangePluginEdited, ...).
  OfxStatus ParamChanged(Effect* instance, const std::string& param, const char* reason,
                         double time);
  // The parameters the plug-in set (paramSetValue) since the last call.
  std::vector<std::string> TakePluginEdits();

  // The multithread suite's thread count (multiThreadNumCPUs), and the
  // thread counts multiThread was asked for since the last reset.
  void SetThreads(unsigned int threads) { threads_ = threads; }
  std::vector<unsigned int> TakeThreadRequests();
  // Memory-suite blocks and images fetched but not yet released.
  long OutstandingAllocations() const { return allocations_; }
  long OutstandingImages() const { return images_out_; }
  MultiThreadAnswers multi_thread_answers;
  // The memory suite's memoryAlloc answers kOfxStatErrMemory, as a host
  // whose memory is full does.
  bool memory_full = false;

  static Host* current;
  unsigned int threads_ = 1;
  std::mutex mutex_;
  std::vector<unsigned int> thread_requests_;
  std::vector<std::string> plugin_edits_;
  long allocations_ = 0;
  long images_out_ = 0;
  WorkerPool pool_;

 private:
  void* library_ = nullptr;
  const OfxPlugin* plugin_ = nullptr;
  PropertySet host_properties_;
  OfxHost host_{};
  Effect descriptor_;
  std::map<std::string, std::unique_ptr<Effect>> contexts_;
  std::vector<std::unique_ptr<Effect>> instances_;
};

}  // namespace testhost
