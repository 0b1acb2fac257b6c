// SPDX-License-Identifier: MIT
#include "test_host.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testhost {

// The suite functions below are plain C callbacks with no argument that names the host, so those
// that need its counters, settings or thread pool reach it through this pointer. The constructor
// sets it and the destructor clears it, which allows one live Host at a time; a memory or
// threading call made outside that lifetime would dereference null.
Host* Host::current = nullptr;

// ---- property sets -------------------------------------------------------

void PropertySet::SetString(const std::string& name, const std::string& value) {
  // The braces fill strings, doubles, ints and pointers in that order. Assigning a whole Property
  // drops what the name held before, in each of the four lists, unlike SetAt, which changes one
  // element in place.
  values[name] = Property{{value}, {}, {}, {}};
}
void PropertySet::SetInts(const std::string& name, std::vector<int> ints) {
  values[name] = Property{{}, {}, std::move(ints), {}};
}
void PropertySet::SetDoubles(const std::string& name, std::vector<double> doubles) {
  values[name] = Property{{}, std::move(doubles), {}, {}};
}
void PropertySet::SetPointer(const std::string& name, void* value) {
  values[name] = Property{{}, {}, {}, {value}};
}
const Property* PropertySet::Find(const std::string& name) const {
  const auto found = values.find(name);
  // Null tells a caller that the name was never set, which differs from a property that exists
  // with an empty list.
  return found == values.end() ? nullptr : &found->second;
}

namespace {

// A handle is simply the address of a PropertySet, so the cast is valid for handles that came from
// a PropertySet and nothing checks that.
PropertySet* Set(OfxPropertySetHandle handle) {
  return reinterpret_cast<PropertySet*>(handle);
}

// Setting index i of a property makes it at least i + 1 long.
template <typename T>
OfxStatus SetAt(OfxPropertySetHandle handle, const char* name, int index,
                std::vector<T> Property::*member, T value) {
  if (handle == nullptr || name == nullptr || index < 0) return kOfxStatErrBadHandle;
  // Indexing the map creates the property on first use, so a plug-in can set a name the host has
  // not prepared. The member pointer selects which of the four typed lists is written; the other
  // three stay as they are.
  std::vector<T>& values = Set(handle)->values[name].*member;
  // Slots skipped over get default values: setting index 2 of an empty int property gives {0, 0,
  // v}.
  if (values.size() <= size_t(index)) values.resize(size_t(index) + 1);
  values[size_t(index)] = value;
  return kOfxStatOK;
}

// Reads one element from the list that `member` selects. A missing name gives kOfxStatErrUnknown,
// while a name stored under another type is found but has an empty list here, so reading an int
// property as double ends in kOfxStatErrBadIndex.
template <typename T>
OfxStatus GetAt(OfxPropertySetHandle handle, const char* name, int index,
                std::vector<T> Property::*member, T* value) {
  if (handle == nullptr || name == nullptr || value == nullptr) return kOfxStatErrBadHandle;
  const Property* property = Set(handle)->Find(name);
  if (property == nullptr) return kOfxStatErrUnknown;
  const std::vector<T>& values = property->*member;
  // The sign test comes first because a negative index cast to size_t would turn into a huge
  // number.
  if (index < 0 || size_t(index) >= values.size()) return kOfxStatErrBadIndex;
  *value = values[size_t(index)];
  return kOfxStatOK;
}

OfxStatus PropSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return SetAt<void*>(h, n, i, &Property::pointers, v);
}
OfxStatus PropSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  // std::string cannot be built from a null pointer, so null is stored as an empty string.
  return SetAt<std::string>(h, n, i, &Property::strings, v == nullptr ? "" : v);
}
OfxStatus PropSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return SetAt<double>(h, n, i, &Property::doubles, v);
}
OfxStatus PropSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return SetAt<int>(h, n, i, &Property::ints, v);
}
OfxStatus PropSetPointerN(OfxPropertySetHandle h, const char* n, int count, void* const* v) {
  for (int i = 0; i < count; ++i) PropSetPointer(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus PropSetStringN(OfxPropertySetHandle h, const char* n, int count, const char* const* v) {
  if (h == nullptr) return kOfxStatErrBadHandle;
  // Clearing first makes the new list exactly `count` long: writing two strings over three leaves
  // two, not two plus the old third.
  Set(h)->values[n].strings.clear();
  for (int i = 0; i < count; ++i) PropSetString(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus PropSetDoubleN(OfxPropertySetHandle h, const char* n, int count, const double* v) {
  for (int i = 0; i < count; ++i) PropSetDouble(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus PropSetIntN(OfxPropertySetHandle h, const char* n, int count, const int* v) {
  for (int i = 0; i < count; ++i) PropSetInt(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus PropGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return GetAt<void*>(h, n, i, &Property::pointers, v);
}
OfxStatus PropGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  if (h == nullptr || n == nullptr || v == nullptr) return kOfxStatErrBadHandle;
  Property* property = &Set(h)->values[n];
  if (Set(h)->Find(n)->strings.size() <= size_t(i) || i < 0) return kOfxStatErrBadIndex;
  *v = const_cast<char*>(property->strings[size_t(i)].c_str());
  // The caller receives a pointer into the stored string, not a copy. It stays good until that
  // string is changed or its property set goes away, and the caller must not free it.
  return kOfxStatOK;
}
OfxStatus PropGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return GetAt<double>(h, n, i, &Property::doubles, v);
}
OfxStatus PropGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return GetAt<int>(h, n, i, &Property::ints, v);
}
OfxStatus PropGetPointerN(OfxPropertySetHandle h, const char* n, int count, void** v) {
  for (int i = 0; i < count; ++i) {
    // The loop relies on kOfxStatOK being zero: a nonzero status stops it and is returned, with
    // the elements before the failing index already written to `v`.
    if (const OfxStatus status = PropGetPointer(h, n, i, v + i)) return status;
  }
  return kOfxStatOK;
}
OfxStatus PropGetStringN(OfxPropertySetHandle h, const char* n, int count, char** v) {
  for (int i = 0; i < count; ++i) {
    if (const OfxStatus status = PropGetString(h, n, i, v + i)) return status;
  }
  return kOfxStatOK;
}
OfxStatus PropGetDoubleN(OfxPropertySetHandle h, const char* n, int count, double* v) {
  for (int i = 0; i < count; ++i) {
    if (const OfxStatus status = PropGetDouble(h, n, i, v + i)) return status;
  }
  return kOfxStatOK;
}
OfxStatus PropGetIntN(OfxPropertySetHandle h, const char* n, int count, int* v) {
  for (int i = 0; i < count; ++i) {
    if (const OfxStatus status = PropGetInt(h, n, i, v + i)) return status;
  }
  return kOfxStatOK;
}
OfxStatus PropReset(OfxPropertySetHandle, const char*) {
  return kOfxStatOK;
}
OfxStatus PropGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
  const Property* property = h == nullptr ? nullptr : Set(h)->Find(n);
  // A null handle and an unknown name both end up here with the same status.
  if (property == nullptr) return kOfxStatErrUnknown;
  *count = int(property->strings.size() + property->doubles.size() + property->ints.size() +
               property->pointers.size());
  // The count is the sum of the four typed lists. It equals the property's length as long as the
  // name was set under one type, since the other three lists are then empty.
  return kOfxStatOK;
}

// The table is positional, so the entries must stay in the order of the fields in
// OfxPropertySuiteV1.
const OfxPropertySuiteV1 kPropertySuite = {
    PropSetPointer, PropSetString,  PropSetDouble,   PropSetInt,     PropSetPointerN,
    PropSetStringN, PropSetDoubleN, PropSetIntN,     PropGetPointer, PropGetString,
    PropGetDouble,  PropGetInt,     PropGetPointerN, PropGetStringN, PropGetDoubleN,
    PropGetIntN,    PropReset,      PropGetDimension};

// ---- image effects, clips and images --------------------------------------

Effect* EffectOf(OfxImageEffectHandle handle) {
  // Effect handles are addresses of Effect objects, for descriptors and instances alike, which is
  // why the same suite calls work on both.
  return reinterpret_cast<Effect*>(handle);
}
Clip* ClipOf(OfxImageClipHandle handle) {
  return reinterpret_cast<Clip*>(handle);
}

OfxStatus GetPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* properties) {
  if (effect == nullptr) return kOfxStatErrBadHandle;
  *properties = EffectOf(effect)->properties.handle();
  return kOfxStatOK;
}
OfxStatus GetParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* params) {
  if (effect == nullptr) return kOfxStatErrBadHandle;
  *params = reinterpret_cast<OfxParamSetHandle>(&EffectOf(effect)->params);
  return kOfxStatOK;
}
OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props) {
  if (effect == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  auto& clip = EffectOf(effect)->clips[name];
  // Defining a name again keeps the existing Clip, so handles already given out for it still point
  // to a live object. ParamDefine differs: it refuses a second definition.
  if (!clip) clip = std::make_unique<Clip>();
  clip->name = name;
  clip->properties.SetString(kOfxPropName, name);
  *props = clip->properties.handle();
  return kOfxStatOK;
}
OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  if (effect == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  const auto found = EffectOf(effect)->clips.find(name);
  // Looking up with find rather than [] keeps an unknown name from adding an empty clip entry to
  // the effect.
  if (found == EffectOf(effect)->clips.end()) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(found->second.get());
  // The property set is an optional output here; the clip handle is not.
  if (props != nullptr) *props = found->second->properties.handle();
  return kOfxStatOK;
}
OfxStatus ClipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
  if (clip == nullptr) return kOfxStatErrBadHandle;
  *props = ClipOf(clip)->properties.handle();
  return kOfxStatOK;
}
OfxStatus ClipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*,
                       OfxPropertySetHandle* image) {
  if (clip == nullptr) return kOfxStatErrBadHandle;
  // A clip with no image attached reports failure and leaves the count of images out untouched, so
  // there is nothing for the plug-in to release.
  if (ClipOf(clip)->image == nullptr) return kOfxStatFailed;
  *image = ClipOf(clip)->image->properties.handle();
  // The handle refers to the clip's own image, whatever the time and region asked for. This
  // counter goes up with each image handed out and down in ClipReleaseImage, so a plug-in that
  // pairs its calls brings it back to where it was.
  ++Host::current->images_out_;
  return kOfxStatOK;
}
OfxStatus ClipReleaseImage(OfxPropertySetHandle image) {
  if (image == nullptr) return kOfxStatErrBadHandle;
  // Releasing adjusts the count and frees nothing: the pixels remain in place and the clip can
  // hand out the same image again.
  --Host::current->images_out_;
  return kOfxStatOK;
}
OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* bounds) {
  if (clip == nullptr) return kOfxStatErrBadHandle;
  *bounds = ClipOf(clip)->region_of_definition;
  return kOfxStatOK;
}
int Abort(OfxImageEffectHandle) {
  // Zero means the render should go on, so a plug-in polling this is not interrupted.
  return 0;
}
OfxStatus ImageMemoryAlloc(OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) {
  // Image memory is refused by all the calls of this group. A plug-in run under this host has to
  // get its buffers another way, such as the memory suite below.
  return kOfxStatErrUnsupported;
}
OfxStatus ImageMemoryHandleCall(OfxImageMemoryHandle) {
  return kOfxStatErrUnsupported;
}
OfxStatus ImageMemoryLock(OfxImageMemoryHandle, void**) {
  return kOfxStatErrUnsupported;
}

// Positional as well. ImageMemoryHandleCall appears twice because freeing and unlocking take the
// same single handle and get the same answer.
const OfxImageEffectSuiteV1 kImageEffectSuite = {GetPropertySet,
                                                 GetParamSet,
                                                 ClipDefine,
                                                 ClipGetHandle,
                                                 ClipGetPropertySet,
                                                 ClipGetImage,
                                                 ClipReleaseImage,
                                                 ClipGetRegionOfDefinition,
                                                 Abort,
                                                 ImageMemoryAlloc,
                                                 ImageMemoryHandleCall,
                                                 ImageMemoryLock,
                                                 ImageMemoryHandleCall};

// ---- parameters ------------------------------------------------------------

ParamSet* ParamsOf(OfxParamSetHandle handle) {
  return reinterpret_cast<ParamSet*>(handle);
}
Param* ParamOf(OfxParamHandle handle) {
  return reinterpret_cast<Param*>(handle);
}

OfxStatus ParamDefine(OfxParamSetHandle set, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  if (set == nullptr || name == nullptr || type == nullptr) return kOfxStatErrBadHandle;
  const char* const known[] = {kOfxParamTypeDouble, kOfxParamTypeDouble2D, kOfxParamTypeInteger,
                               kOfxParamTypeBoolean, kOfxParamTypeChoice};
  bool is_known = false;
  // The comparison is by text, not by address, because the type string may come from the plug-in's
  // own binary.
  for (const char* kind : known) is_known = is_known || std::strcmp(type, kind) == 0;
  // This test has to precede the map lookup: indexing with [] inserts a null entry, and a refused
  // type would leave that entry behind for ParamGetHandle to find.
  if (!is_known) return kOfxStatErrUnsupported;
  auto& param = ParamsOf(set)->params[name];
  // A non-null entry means the name is taken. The first definition keeps its type, properties and
  // place in the order.
  if (param) return kOfxStatErrExists;
  param = std::make_unique<Param>();
  param->type = type;
  // The definition order is kept apart from the map, which is looked up by name.
  ParamsOf(set)->order.push_back(name);
  param->properties.SetString(kOfxPropName, name);
  param->properties.SetString("OfxParamPropType", type);
  if (props != nullptr) *props = param->properties.handle();
  return kOfxStatOK;
}
OfxStatus ParamGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  if (set == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  const auto found = ParamsOf(set)->params.find(name);
  if (found == ParamsOf(set)->params.end()) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(found->second.get());
  if (props != nullptr) *props = found->second->properties.handle();
  return kOfxStatOK;
}
OfxStatus ParamSetGetPropertySet(OfxParamSetHandle, OfxPropertySetHandle*) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* props) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  *props = ParamOf(param)->properties.handle();
  return kOfxStatOK;
}
// The value at `time` through the pointers of the parameter's own type.
void WriteValue(const Param& param, double time, va_list args) {
  // The parameter's type decides how many pointers are taken from the argument list and of what
  // type: two double pointers for Double2D, one for Double, one int pointer for integer, boolean
  // and choice. The caller must pass exactly those, as a variadic call gives no way to check them.
  if (param.type == kOfxParamTypeDouble || param.type == kOfxParamTypeDouble2D) {
    *va_arg(args, double*) = param.ValueAt(time);
    // Keys apply to the first component; the second is one value for all times.
    if (param.type == kOfxParamTypeDouble2D) *va_arg(args, double*) = param.second;
    return;
  }
  *va_arg(args, int*) = int(std::lround(param.ValueAt(time)));
}
OfxStatus ParamGetValue(OfxParamHandle param, ...) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  // Without a time the value is read at time 0, so an animated parameter gives what its keys yield
  // there.
  WriteValue(*ParamOf(param), 0.0, args);
  va_end(args);
  return kOfxStatOK;
}
OfxStatus ParamGetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, time);
  WriteValue(*ParamOf(param), time, args);
  va_end(args);
  return kOfxStatOK;
}
// A value the plug-in sets (in kOfxActionInstanceChanged), of the
// parameter's own type, for all time: its keys go, as a host without
// animation keeps one value. The names are kept, for the host to report
// them back as the plug-in's edits.
OfxStatus ParamSetValue(OfxParamHandle handle, ...) {
  if (handle == nullptr) return kOfxStatErrBadHandle;
  Param& param = *ParamOf(handle);
  va_list args;
  va_start(args, handle);
  if (param.type == kOfxParamTypeDouble || param.type == kOfxParamTypeDouble2D) {
    // The argument is read as double because that is how a variadic call passes floating-point
    // values, including a float. The integer kinds are read as int in the other branch.
    param.value = va_arg(args, double);
    if (param.type == kOfxParamTypeDouble2D) param.second = va_arg(args, double);
  } else {
    param.value = va_arg(args, int);
  }
  va_end(args);
  // ValueAt prefers keys over the plain value, so leaving them in place would hide the value just
  // stored.
  param.keys.clear();
  const Property* name = param.properties.Find(kOfxPropName);
  // The lock guards the edit list, which TakePluginEdits empties under the same mutex. It does not
  // cover the parameter itself, which has been written by now.
  std::lock_guard<std::mutex> lock(Host::current->mutex_);
  Host::current->plugin_edits_.push_back(name == nullptr ? "" : name->strings.at(0));
  return kOfxStatOK;
}
OfxStatus ParamUnsupportedAtTime(OfxParamHandle, OfxTime, ...) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamUnsupportedIntegral(OfxParamHandle, OfxTime, OfxTime, ...) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamGetNumKeys(OfxParamHandle param, unsigned int* keys) {
  *keys = unsigned(ParamOf(param)->keys.size());
  return kOfxStatOK;
}
OfxStatus ParamGetKeyTime(OfxParamHandle, unsigned int, OfxTime*) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamGetKeyIndex(OfxParamHandle, OfxTime, int, int*) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamDeleteKey(OfxParamHandle, OfxTime) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamDeleteAllKeys(OfxParamHandle) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamEditBegin(OfxParamSetHandle, const char*) {
  return kOfxStatOK;
}
OfxStatus ParamEditEnd(OfxParamSetHandle) {
  return kOfxStatOK;
}

// Entries follow the field order of OfxParameterSuiteV1. ParamUnsupportedAtTime fills two slots,
// for reading a derivative and for setting a value at a time, since their signatures match.
const OfxParameterSuiteV1 kParameterSuite = {ParamDefine,
                                             ParamGetHandle,
                                             ParamSetGetPropertySet,
                                             ParamGetPropertySet,
                                             ParamGetValue,
                                             ParamGetValueAtTime,
                                             ParamUnsupportedAtTime,
                                             ParamUnsupportedIntegral,
                                             ParamSetValue,
                                             ParamUnsupportedAtTime,
                                             ParamGetNumKeys,
                                             ParamGetKeyTime,
                                             ParamGetKeyIndex,
                                             ParamDeleteKey,
                                             ParamDeleteAllKeys,
                                             ParamCopy,
                                             ParamEditBegin,
                                             ParamEditEnd};

// ---- memory and threads ----------------------------------------------------

OfxStatus MemoryAlloc(void*, size_t bytes, void** data) {
  *data = Host::current->memory_full ? nullptr : std::malloc(bytes);
  // Setting memory_full on the host makes allocation fail on demand. A failed request returns
  // before the counter, so allocations_ counts just the blocks that were really handed out.
  if (*data == nullptr) return kOfxStatErrMemory;
  std::lock_guard<std::mutex> lock(Host::current->mutex_);
  ++Host::current->allocations_;
  return kOfxStatOK;
}
OfxStatus MemoryFree(void* data) {
  // Null is refused before the counter is touched, so a stray free cannot cancel out a block that
  // is still held.
  if (data == nullptr) return kOfxStatErrBadHandle;
  std::free(data);
  std::lock_guard<std::mutex> lock(Host::current->mutex_);
  --Host::current->allocations_;
  return kOfxStatOK;
}
const OfxMemorySuiteV1 kMemorySuite = {MemoryAlloc, MemoryFree};

// Both variables are per thread. A thread the pool has not touched reads index 0 and not spawned;
// WorkerPool::Run and WorkerPool::Work set them around the plug-in's function.
thread_local unsigned int t_thread_index = 0;
thread_local bool t_spawned = false;

// Runs the plug-in's function in bands, as multi_thread_answers prescribes. With 8 threads asked
// for, launched_at_most 4 and bands_run at least 4, the function is called with indices 0 to 3 and
// a count of 4. The status returned is the configured one, whether or not the bands ran.
OfxStatus MultiThread(OfxThreadFunctionV1 function, unsigned int threads, void* argument) {
  if (function == nullptr || threads == 0) return kOfxStatErrValue;
  {
    std::lock_guard<std::mutex> lock(Host::current->mutex_);
    // The number asked for is recorded before it is limited, so TakeThreadRequests reports 8 even
    // when 4 are launched.
    Host::current->thread_requests_.push_back(threads);
  }
  const MultiThreadAnswers& answers = Host::current->multi_thread_answers;
  const unsigned int launched = std::min(threads, answers.launched_at_most);
  if (launched == 0) return answers.multi_thread;
  // With launched 4 and bands_run 2, bands 0 and 1 run and are still told that there are 4. The
  // plug-in has to notice that the last two never ran.
  if (answers.bands_run < launched) {
    // A host that gave up part way: the threads it did start ran, one after
    // another here.
    for (unsigned int index = 0; index < answers.bands_run; ++index) {
      function(index, launched, argument);
    }
    return answers.multi_thread;
  }
  // The pool holds a single job at a time. Starting another from inside a band would overwrite the
  // function and the remaining count of the job in progress, so nested calls stay on the calling
  // thread.
  if (t_spawned) {
    // Called from one of its own threads: the bands run one after another.
    for (unsigned int index = 0; index < launched; ++index) function(index, launched, argument);
  } else {
    Host::current->pool_.Run(function, launched, argument);
  }
  return answers.multi_thread;
}
OfxStatus MultiThreadNumCPUs(unsigned int* cpus) {
  // cpu_count holds a status, not a number. If it is not kOfxStatOK it is returned as the answer
  // and `cpus` is left unwritten; the number itself comes from threads_.
  if (Host::current->multi_thread_answers.cpu_count != kOfxStatOK) {
    return Host::current->multi_thread_answers.cpu_count;
  }
  *cpus = Host::current->threads_;
  return kOfxStatOK;
}
OfxStatus MultiThreadIndex(unsigned int* index) {
  *index = t_thread_index;
  return kOfxStatOK;
}
int MultiThreadIsSpawnedThread() {
  return t_spawned ? 1 : 0;
}
OfxStatus MutexCreate(OfxMutexHandle* mutex, int) {
  *mutex = reinterpret_cast<OfxMutexHandle>(new std::recursive_mutex);
  return kOfxStatOK;
}
std::recursive_mutex* MutexOf(OfxMutexHandle mutex) {
  return reinterpret_cast<std::recursive_mutex*>(mutex);
}
OfxStatus MutexDestroy(const OfxMutexHandle mutex) {
  delete MutexOf(mutex);
  return kOfxStatOK;
}
OfxStatus MutexLock(const OfxMutexHandle mutex) {
  MutexOf(mutex)->lock();
  return kOfxStatOK;
}
OfxStatus MutexUnLock(const OfxMutexHandle mutex) {
  MutexOf(mutex)->unlock();
  return kOfxStatOK;
}
OfxStatus MutexTryLock(const OfxMutexHandle mutex) {
  // Failure means that another thread holds the mutex; the holder itself can succeed again, since
  // the mutex is recursive.
  return MutexOf(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}
// The mutex calls from MutexDestroy to MutexTryLock share one signature, so entries swapped among
// them would still compile. Keep the order of OfxMultiThreadSuiteV1.
const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    MultiThread, MultiThreadNumCPUs, MultiThreadIndex, MultiThreadIsSpawnedThread,
    MutexCreate, MutexDestroy,       MutexLock,        MutexUnLock,
    MutexTryLock};

const void* FetchSuite(OfxPropertySetHandle, const char* name, int version) {
  // Version 1 of each suite is the one implemented; for other versions and unknown names the
  // plug-in gets null and must cope without the suite.
  if (version != 1 || name == nullptr) return nullptr;
  if (std::strcmp(name, kOfxPropertySuite) == 0) return &kPropertySuite;
  if (std::strcmp(name, kOfxImageEffectSuite) == 0) return &kImageEffectSuite;
  if (std::strcmp(name, kOfxParameterSuite) == 0) return &kParameterSuite;
  if (std::strcmp(name, kOfxMemorySuite) == 0) return &kMemorySuite;
  if (std::strcmp(name, kOfxMultiThreadSuite) == 0) {
    // Withholding this suite lets a test see how the plug-in behaves under a host without threads.
    return Host::current->multi_thread_answers.offered ? &kMultiThreadSuite : nullptr;
  }
  return nullptr;
}

// ---- loading ---------------------------------------------------------------

#if defined(_WIN32)
// Wine sees the Linux file system as drive Z:.
std::string NativePath(const std::string& path) {
  // Absolute paths are converted, so /a/b.ofx becomes Z:\a\b.ofx. Relative paths, and those that
  // already carry a drive letter, pass through unchanged.
  if (path.empty() || path[0] != '/') return path;
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}
void* OpenLibrary(const std::string& path) {
  return reinterpret_cast<void*>(LoadLibraryA(NativePath(path).c_str()));
}
void* Symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* OpenLibrary(const std::string& path) {
  // RTLD_NOW resolves the library's symbols at once, so an unresolved one fails the load here
  // instead of during a later action. RTLD_LOCAL keeps its symbols from being used to resolve
  // libraries loaded afterwards.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* Symbol(void* library, const char* name) {
  return dlsym(library, name);
}
void CloseLibrary(void* library) {
  dlclose(library);
}
#endif

// Clips and parameters are held by unique_ptr, so each is cloned by hand. The copy needs objects
// of its own because handles are their addresses: a value set through a handle of one effect must
// not show up in another.
std::unique_ptr<Effect> CopyOfDescriptor(const Effect& descriptor) {
  auto effect = std::make_unique<Effect>();
  effect->properties = descriptor.properties;
  for (const auto& [name, clip] : descriptor.clips) {
    effect->clips[name] = std::make_unique<Clip>(*clip);
  }
  for (const auto& [name, param] : descriptor.params.params) {
    effect->params.params[name] = std::make_unique<Param>(*param);
  }
  effect->params.order = descriptor.params.order;
  return effect;
}

}  // namespace

// Stops the workers and waits for them, since destroying a std::thread that is still joinable ends
// the program. The flag is set under the mutex so that a worker about to sleep cannot miss it.
WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// Hands one job to the workers, runs band 0 on the calling thread and returns when every band is
// done. It needs threads to be at least 1, which MultiThread ensures, and one call at a time,
// because the job is stored in a single set of members.
void WorkerPool::Run(OfxThreadFunctionV1* function, unsigned int threads, void* argument) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Workers are kept between jobs and added when a job needs more. Index 0 belongs to the
    // caller, so 4 threads need workers 1, 2 and 3. A new worker blocks on the mutex held here
    // until the job is fully stored.
    while (workers_.size() + 1 < threads) {
      const unsigned int index = unsigned(workers_.size()) + 1;
      workers_.emplace_back([this, index] { Work(index); });
    }
    function_ = function;
    threads_ = threads;
    argument_ = argument;
    // The caller's own band is not counted: for 4 threads this is 3, and for 1 thread it is 0, so
    // the wait at the end returns at once.
    remaining_ = threads - 1;
    ++generation_;
  }
  start_.notify_all();
  t_thread_index = 0;
  // While it runs band 0 the caller counts as a spawned thread, which makes a nested MultiThread
  // call take the serial path. The flag is cleared afterwards so that its next call uses the pool
  // again.
  t_spawned = true;
  function(0, threads, argument);
  t_spawned = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait keeps `argument` alive for the workers, as it may point to something on the caller's
  // stack.
  done_.wait(lock, [this] { return remaining_ == 0; });
}

// The loop of one worker, whose index stays the same for its whole life. It sleeps until the
// generation differs from the last one it saw, so it takes a job once even if it is woken several
// times.
void WorkerPool::Work(unsigned int index) {
  t_thread_index = index;
  t_spawned = true;
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    // A smaller job leaves the higher workers out: with 2 threads, worker 1 runs while workers 2
    // and 3 go back to sleep. They were not counted in remaining_, so they must not lower it.
    if (index >= threads_) continue;
    OfxThreadFunctionV1* function = function_;
    const unsigned int threads = threads_;
    void* argument = argument_;
    // The job is copied to locals before the lock is released, and the function runs unlocked;
    // otherwise the bands would run one after another.
    lock.unlock();
    function(index, threads, argument);
    lock.lock();
    // The count is lowered under the lock again, and the worker that brings it to zero wakes the
    // caller in Run.
    if (--remaining_ == 0) done_.notify_all();
  }
}

void ResetToDefaults(Effect& instance) {
  for (auto& [name, param] : instance.params.params) {
    // Animation is dropped even for a parameter without a default, which otherwise keeps its
    // current value.
    param->keys.clear();
    const Property* fallback = param->properties.Find(kOfxParamPropDefault);
    if (fallback == nullptr) continue;
    std::vector<double> values(fallback->doubles);
    for (int value : fallback->ints) values.push_back(value);
    // Defaults may be stored as ints or doubles and may have one or two components. Padding to two
    // makes both reads below valid: a boolean default of {1} gives value 1 and second 0, and
    // {0.25, 0.75} gives both parts.
    values.resize(2, 0.0);
    param->value = values[0];
    param->second = values[1];
  }
}

// Interpolates linearly between keys and holds the end values outside them. With keys 0 -> 10 and
// 10 -> 20, time 2.5 gives t = 0.25 and 12.5, time -5 gives 10 and time 12 gives 20.
double Param::ValueAt(double time) const {
  if (keys.empty()) return value;
  auto after = keys.lower_bound(time);
  // This covers times at or before the first key, and it must come before the calls to std::prev,
  // which has nothing to step back to from begin().
  if (after == keys.begin()) return after->second;
  if (after == keys.end()) return std::prev(after)->second;
  // Exactly on a key the stored value is returned as it is, with no rounding from the
  // interpolation.
  if (after->first == time) return after->second;
  const auto before = std::prev(after);
  const double t = (time - before->first) / (after->first - before->first);
  return before->second + (after->second - before->second) * t;
}

// Builds an image whose bytes depend on the seed and layout alone, so a test can make the same one
// again. A margin of 64 bytes lies on both sides of the rows, and a pattern there and in the row
// padding lets a stray write show up.
std::unique_ptr<TestImage> MakeImage(const ImageLayout& layout, uint32_t seed, bool fill_pixels) {
  constexpr size_t kMargin = 64;
  auto image = std::make_unique<TestImage>();
  image->bounds = layout.bounds;
  image->pixel_bytes = layout.pixel_bytes;
  const int width = layout.bounds.x2 - layout.bounds.x1;
  const int height = layout.bounds.y2 - layout.bounds.y1;
  const size_t row = size_t(width) * size_t(layout.pixel_bytes) + size_t(layout.padding_bytes);
  // With 4 pixels of 4 bytes and 8 bytes of padding a row takes 24 bytes; 3 rows and the two
  // margins make 200.
  image->storage.resize(2 * kMargin + row * size_t(height));
  std::mt19937 poison(0xBADC0DEu ^ seed);
  // Setting the low bit makes every byte odd and so nonzero, which keeps the pattern distinct from
  // zeroed memory.
  for (uint8_t& byte : image->storage) byte = uint8_t(poison() | 0x01);
  // With the top row first in memory, going up one row means going back in memory, hence the
  // negative stride. In the 24-byte, 3-row example the row at y1 starts at 64 + 48 = 112 and the
  // next ones at 88 and 64.
  image->row_bytes = layout.top_row_first ? -ptrdiff_t(row) : ptrdiff_t(row);
  image->first_row_offset =
      kMargin + (layout.top_row_first && height > 0 ? row * size_t(height - 1) : 0);
  if (fill_pixels) {
    std::mt19937 random(seed);
    for (int y = layout.bounds.y1; y < layout.bounds.y2; ++y) {
      uint8_t* pixel = image->Pixel(layout.bounds.x1, y);
      // The fill stops at the end of the pixels, so the padding keeps its pattern. Without
      // fill_pixels the pixels keep it too, as an output image not yet rendered would.
      for (size_t i = 0; i < size_t(width) * size_t(layout.pixel_bytes); ++i) {
        pixel[i] = uint8_t(random());
      }
    }
  }
  PropertySet& props = image->properties;
  // The data pointer refers to the pixel at (x1, y1), which is not the lowest address when the
  // stride is negative. An image without rows has no such pixel, so it gets the address just past
  // the first margin.
  props.SetPointer(kOfxImagePropData, height > 0 ? image->Pixel(layout.bounds.x1, layout.bounds.y1)
                                                 : image->storage.data() + kMargin);
  props.SetInts(kOfxImagePropBounds,
                {layout.bounds.x1, layout.bounds.y1, layout.bounds.x2, layout.bounds.y2});
  props.SetInts(kOfxImagePropRowBytes, {int(image->row_bytes)});
  props.SetString(kOfxImageEffectPropPixelDepth, layout.depth);
  props.SetString(kOfxImageEffectPropComponents, layout.components);
  props.SetDoubles(kOfxImagePropPixelAspectRatio, {1.0});
  return image;
}

Host::Host() {
  // Set first, because FetchSuite and the suite functions depend on it once a plug-in has been
  // given this host.
  current = this;
  host_properties_.SetString(kOfxPropName, "org.diamondfade.TestHost");
  host_.host = host_properties_.handle();
  host_.fetchSuite = FetchSuite;
}

Host::~Host() {
  // The unload action runs code inside the library, so it must come before the library is closed,
  // and `current` stays set until the end because the plug-in may still call suites while
  // unloading.
  if (plugin_ != nullptr) plugin_->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
  instances_.clear();
  if (library_ != nullptr) CloseLibrary(library_);
  current = nullptr;
}

// Takes the plug-in through its start in the required order: the exports are looked up, the host
// is set, and then come the load and describe actions. A failing step returns its own message and
// the later ones do not run.
std::string Host::Load(const std::string& binary_path) {
  library_ = OpenLibrary(binary_path);
  if (library_ == nullptr) return "cannot load " + binary_path;
  auto count =
      reinterpret_cast<OfxGetNumberOfPluginsFunction>(Symbol(library_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunction>(Symbol(library_, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) return "the two OFX exports are missing";
  if (count() != 1) return "expected one plug-in";
  plugin_ = get(0);
  if (plugin_ == nullptr || std::strcmp(plugin_->pluginApi, kOfxImageEffectPluginApi) != 0) {
    return "not an image-effect plug-in";
  }
  // The plug-in must have the host before the load action, since it fetches its suites through it.
  plugin_->setHost(&host_);
  if (plugin_->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr) != kOfxStatOK) {
    return "load action failed";
  }
  if (CallAction(kOfxActionDescribe, &descriptor_, nullptr) != kOfxStatOK) {
    return "describe action failed";
  }
  return "";
}

// Sends an action with no output arguments, so it suits actions that answer through their status
// or through suite calls on the handle. A plug-in must have been loaded first.
OfxStatus Host::CallAction(const char* action, void* handle, PropertySet* in_args) {
  return plugin_->mainEntry(action, handle, in_args == nullptr ? nullptr : in_args->handle(),
                            nullptr);
}

OfxStatus Host::DescribeInContext(const std::string& context, Effect** context_descriptor) {
  // The plug-in defines its clips and parameters on a copy, so descriptor_ stays unchanged and can
  // be used again for another context.
  auto effect = CopyOfDescriptor(descriptor_);
  effect->properties.SetString(kOfxImageEffectPropContext, context);
  PropertySet in_args;
  in_args.SetString(kOfxImageEffectPropContext, context);
  const OfxStatus status =
      CallAction(kOfxImageEffectActionDescribeInContext, effect.get(), &in_args);
  *context_descriptor = effect.get();
  contexts_[context] = std::move(effect);
  return status;
}

Effect* Host::CreateInstance(const std::string& context) {
  Effect* described = nullptr;
  // A context is described when it is first needed; later instances are copied from the stored
  // descriptor.
  if (contexts_.count(context) == 0 && DescribeInContext(context, &described) != kOfxStatOK) {
    return nullptr;
  }
  auto instance = CopyOfDescriptor(*contexts_[context]);
  // Describing records the defaults as properties. This turns them into current values, and it has
  // to happen before the create action, in which the plug-in may already read its parameters.
  ResetToDefaults(*instance);
  if (CallAction(kOfxActionCreateInstance, instance.get(), nullptr) != kOfxStatOK) return nullptr;
  // The host owns the instance and the caller gets a plain pointer. It stays valid when further
  // instances are added, because the list holds pointers and not the effects themselves.
  instances_.push_back(std::move(instance));
  return instances_.back().get();
}

OfxStatus Host::Render(Effect* instance, const RenderRequest& request) {
  // The argument set lives on the stack, so its handle is good just for the duration of the
  // action.
  PropertySet in_args;
  in_args.SetDoubles(kOfxPropTime, {request.time});
  in_args.SetInts(kOfxImageEffectPropRenderWindow,
                  {request.window.x1, request.window.y1, request.window.x2, request.window.y2});
  // One scale from the request serves both axes.
  in_args.SetDoubles(kOfxImageEffectPropRenderScale, {request.scale, request.scale});
  in_args.SetString("OfxImageEffectPropFieldToRender", "OfxFieldNone");
  return CallAction(kOfxImageEffectActionRender, instance, &in_args);
}

// Tells the plug-in that a parameter has changed but does not change it, so the caller stores the
// new value first. What the plug-in sets in response through ParamSetValue is collected for
// TakePluginEdits.
OfxStatus Host::ParamChanged(Effect* instance, const std::string& param, const char* reason,
                             double time) {
  PropertySet in_args;
  in_args.SetString(kOfxPropType, kOfxTypeParameter);
  in_args.SetString(kOfxPropName, param);
  in_args.SetString(kOfxPropChangeReason, reason);
  in_args.SetDoubles(kOfxPropTime, {time});
  in_args.SetDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  return CallAction(kOfxActionInstanceChanged, instance, &in_args);
}

std::vector<std::string> Host::TakePluginEdits() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> edits;
  // Swapping with an empty list returns the names and resets the record in one step under the
  // lock, so the next call reports just the edits made since this one.
  edits.swap(plugin_edits_);
  return edits;
}

std::vector<unsigned int> Host::TakeThreadRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<unsigned int> requests;
  requests.swap(thread_requests_);
  return requests;
}

}  // namespace testhost
