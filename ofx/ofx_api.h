// SPDX-License-Identifier: MIT
#pragma once

// The part of the OpenFX image-effect interface this plug-in and its test
// host use, declared from the standard's reference documentation (names,
// values and record layouts are the interface's facts; Debian packages no
// OFX headers). Everything is plain C, so both sides of the interface agree
// on the layout whatever compiler built them.

#include <climits>
#include <cstddef>

extern "C" {

// Fixes the binary contract between host and plug-in. The host gets an OfxPlugin record through
// the two getter function types, hands over its OfxHost with setHost, and then drives the plug-in
// by calling mainEntry with action names. The plug-in calls back through suites, records of
// function pointers that it fetches by name and version. Objects cross the border as opaque
// handles, and most of their data as named values in property sets. Both sides find members by
// offset alone, so member order and types must not change; the assertions at the end check part of
// this.
typedef int OfxStatus;
typedef double OfxTime;

// The structs behind the handles are not defined here, so a handle can be passed along but not
// looked into. Separate struct names let the compiler reject a clip handle given where an effect
// handle is expected.
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxMutex* OfxMutexHandle;

// Half-open sides make the width x2 - x1 with no plus one: x1 = 10 and x2 = 14 cover columns 10 to
// 13.
typedef struct OfxRectI {
  int x1, y1, x2, y2;  // x1 <= x < x2, y1 <= y < y2
} OfxRectI;

// Used for regions in canonical coordinates, which do not depend on the render scale, unlike the
// pixel rectangles above.
typedef struct OfxRectD {
  double x1, y1, x2, y2;
} OfxRectD;

typedef struct OfxRangeD {
  double min, max;
} OfxRangeD;

typedef struct OfxHost {
  OfxPropertySetHandle host;
  // The first argument is this record's own `host` member. The result is untyped and must be cast
  // to the record that matches both name and version; the compiler cannot catch a wrong pairing.
  // Null means the host lacks the suite.
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

// A function type, not a pointer to one, which is why OfxPlugin declares its member with a star.
// `handle` is untyped because what it refers to depends on the action.
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

typedef struct OfxPlugin {
  const char* pluginApi;
  // The version of the API named in pluginApi, not of the plug-in, whose own version is the major
  // and minor pair below.
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  // Called before the first action, so that the load action already has a host to fetch suites
  // from.
  void (*setHost)(OfxHost* host);
  OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

// `nth` counts from 0 to one less than the number the function below returns.
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);
typedef int (*OfxGetNumberOfPluginsFunction)(void);

// Values come back through the last argument and success through the status, so an output variable
// may be read only after kOfxStatOK. `index` picks one value of a property that holds several,
// from 0.
typedef struct OfxPropertySuiteV1 {
  OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void* value);
  OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                             const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int value);
  // The N forms move `count` values in one call, starting at index 0; a pixel rectangle is four
  // ints in the order x1, y1, x2, y2.
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void* const* value);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              const char* const* value);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              const double* value);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           const int* value);
  OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void** value);
  // The pointer is not const, yet the string belongs to the host: the plug-in must neither write
  // to it nor free it.
  OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                             char** value);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int* value);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void** value);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              char** value);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              double* value);
  OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           int* value);
  OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
  OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  // Declares a clip while the effect is being described; clipGetHandle below looks the clip up
  // later, on an instance.
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                          OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                             OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  // The image arrives as a property set whose properties give its data pointer, bounds and row
  // step. An image fetched with success must be given back with clipReleaseImage, and its pixels
  // must not be touched after that.
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  // Returns a plain flag, not a status: nonzero asks the effect to stop rendering.
  int (*abort)(OfxImageEffectHandle imageEffect);
  // Allocation yields a handle, not an address. The address comes from imageMemoryLock and holds
  // until the matching unlock.
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

// The value functions take the value (or pointers to it) as C varargs.
typedef struct OfxParameterSuiteV1 {
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  // The compiler cannot check what follows the handle. The pointers must match the parameter's
  // type: one double* for a double, two for a 2D double, and an int* for an integer, boolean or
  // choice.
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  // Takes values where the getters take pointers. An int passed for a double parameter is not
  // converted, so it must be written as 1.0, not 1.
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  // `direction` chooses the key to find: negative for one before the time, zero for one exactly at
  // it, positive for one after it.
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  // Must be paired with paramEditEnd; the changes between them form one undo step in the host.
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

typedef struct OfxMemorySuiteV1 {
  // Memory from here goes back through memoryFree, not free or delete, since the host may use
  // another allocator.
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

// Work is split by the arguments received: with threadMax 4 and 100 rows, index 1 could take rows
// 25 to 49.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax,
                                  void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
  // Returns only after the calls to func have finished, so customArg may point to the caller's
  // stack. nThreads is an upper limit; func must rely on its own threadMax.
  OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
  OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
  OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
  int (*multiThreadIsSpawnedThread)(void);
  OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
  OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

}  // extern "C"

// Status codes.
constexpr OfxStatus kOfxStatOK = 0;
constexpr OfxStatus kOfxStatFailed = 1;
constexpr OfxStatus kOfxStatErrFatal = 2;
constexpr OfxStatus kOfxStatErrUnknown = 3;
// FetchSuites reports this when one of the three required suites is absent.
constexpr OfxStatus kOfxStatErrMissingHostFeature = 4;
constexpr OfxStatus kOfxStatErrUnsupported = 5;
constexpr OfxStatus kOfxStatErrExists = 6;
constexpr OfxStatus kOfxStatErrFormat = 7;
constexpr OfxStatus kOfxStatErrMemory = 8;
constexpr OfxStatus kOfxStatErrBadHandle = 9;
constexpr OfxStatus kOfxStatErrBadIndex = 10;
constexpr OfxStatus kOfxStatErrValue = 11;
// This and the next two are answers, not errors, so a nonzero status does not by itself mean
// failure.
constexpr OfxStatus kOfxStatReplyYes = 12;
constexpr OfxStatus kOfxStatReplyNo = 13;
// Tells the host that the plug-in did not handle the action and that the default behaviour
// applies.
constexpr OfxStatus kOfxStatReplyDefault = 14;
constexpr OfxStatus kOfxStatErrImageFormat = 1000;

// A region of definition's sides set to these are infinite: the effect can
// fill pixels anywhere that way. Hosts flag integer and double rectangles
// alike.
constexpr int kOfxFlagInfiniteMin = INT_MIN;
// Look for these flags before computing a size: INT_MAX - INT_MIN is 4294967295, which overflows
// an int. WindowJobIsValid works in 64 bits and refuses a pattern that wide.
constexpr int kOfxFlagInfiniteMax = INT_MAX;

// Plug-in API and suites.
#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
constexpr int kOfxImageEffectPluginApiVersion = 1;
// Names are matched by their characters, so compare them with strcmp and not by address. A
// misspelt value still compiles and shows up only as something the other side does not know.
#define kOfxPropertySuite "OfxPropertySuite"
#define kOfxImageEffectSuite "OfxImageEffectSuite"
#define kOfxParameterSuite "OfxParameterSuite"
#define kOfxMemorySuite "OfxMemorySuite"
#define kOfxMultiThreadSuite "OfxMultiThreadSuite"

// Actions.
#define kOfxActionLoad "OfxActionLoad"
// The last action, after every instance has been destroyed; load is the first, and the describe
// actions come between load and the first instance.
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
// Sent separately for a context the plug-in supports, since clips and parameters may differ
// between contexts.
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"

// Contexts, clips and the transition's parameter.
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
// The standard fixes these clip names and the parameter name below for the transition context; the
// host finds them by name, so they are not free to choose.
#define kOfxImageEffectTransitionSourceFromClipName "SourceFrom"
#define kOfxImageEffectTransitionSourceToClipName "SourceTo"
#define kOfxImageEffectOutputClipName "Output"
// A double that the host drives from 0, all outgoing clip, to 1, all incoming clip.
#define kOfxImageEffectTransitionParamName "Transition"

// Properties.
#define kOfxPropName "OfxPropName"
#define kOfxPropType "OfxPropType"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
// The string has no "Supports", unlike the macro's name and the next property. Hosts look for the
// string, so it must stay as it is.
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImagePropData "OfxImagePropData"
// The pixels actually held in memory, which can be fewer than the region of definition below when
// the host renders in tiles.
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
// Bytes from one row to the next one up. It can exceed the pixels' own size because of padding,
// and is negative when rows lie in memory from the top down.
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
#define kOfxImageEffectPropProjectExtent "OfxImageEffectPropProjectExtent"
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
// Set once per entry, with the entry's position as index; the choice parameter's value is that
// same position, from 0.
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropEvaluateOnChange "OfxParamPropEvaluateOnChange"

// Parameter types.
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeDouble2D "OfxParamTypeDouble2D"
#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamTypeChoice "OfxParamTypeChoice"

// Double parameters' kinds.
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"

// Property values.
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"

static_assert(sizeof(OfxRectI) == 16, "OfxRectI is four ints");
static_assert(offsetof(OfxPlugin, pluginIdentifier) == 2 * sizeof(void*), "OfxPlugin's layout");
// With 8-byte pointers, 4 bytes of padding follow apiVersion: the identifier is at 16, the
// versions at 24 and 28, setHost at 32. With 4-byte pointers nothing is padded and it is at 20.
static_assert(offsetof(OfxPlugin, setHost) == (sizeof(void*) == 8 ? 32 : 20), "OfxPlugin's layout");
// These size checks catch a function left out or added, but not two that have changed places, so
// order must be checked by hand when a record is edited.
static_assert(sizeof(OfxPropertySuiteV1) == 18 * sizeof(void*), "18 property functions");
static_assert(sizeof(OfxImageEffectSuiteV1) == 13 * sizeof(void*), "13 image-effect functions");
static_assert(sizeof(OfxParameterSuiteV1) == 18 * sizeof(void*), "18 parameter functions");
static_assert(sizeof(OfxMultiThreadSuiteV1) == 9 * sizeof(void*), "9 multithread functions");
