// SPDX-License-Identifier: MIT
#include "host_suites.h"

namespace {

OfxHost* g_host = nullptr;
HostSuites g_suites;

template <typename Suite>
const Suite* Fetch(const char* name, int version) {
  return static_cast<const Suite*>(g_host->fetchSuite(g_host->host, name, version));
}

}  // namespace

void RememberHost(OfxHost* host) {
  g_host = host;
}

OfxStatus FetchSuites() {
  if (g_host == nullptr || g_host->fetchSuite == nullptr) return kOfxStatErrMissingHostFeature;
  g_suites.property = Fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
  g_suites.effect = Fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
  g_suites.parameter = Fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
  g_suites.memory = Fetch<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
  g_suites.multi_thread = Fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  // The memory and multi_thread pointers may stay null on success, so their users must test them
  // first.
  if (g_suites.property == nullptr || g_suites.effect == nullptr || g_suites.parameter == nullptr) {
    return kOfxStatErrMissingHostFeature;
  }
  return kOfxStatOK;
}

const HostSuites& Suites() {
  return g_suites;
}

const char* StringProperty(OfxPropertySetHandle properties, const char* name, int index,
                           const char* fallback) {
  char* value = nullptr;
  // An OK status with a null string also yields the fallback, so the result is null only when the
  // fallback is.
  if (g_suites.property->propGetString(properties, name, index, &value) != kOfxStatOK ||
      value == nullptr) {
    return fallback;
  }
  return value;
}

int IntProperty(OfxPropertySetHandle properties, const char* name, int index, int fallback) {
  int value = 0;
  if (g_suites.property->propGetInt(properties, name, index, &value) != kOfxStatOK) {
    return fallback;
  }
  return value;
}

double DoubleProperty(OfxPropertySetHandle properties, const char* name, int index,
                      double fallback) {
  double value = 0.0;
  if (g_suites.property->propGetDouble(properties, name, index, &value) != kOfxStatOK) {
    return fallback;
  }
  return value;
}

void* PointerProperty(OfxPropertySetHandle properties, const char* name) {
  void* value = nullptr;
  if (g_suites.property->propGetPointer(properties, name, 0, &value) != kOfxStatOK) return nullptr;
  return value;
}

bool RectProperty(OfxPropertySetHandle properties, const char* name, OfxRectI* rect) {
  int values[4] = {0, 0, 0, 0};
  // The sides go to a local array first, so on false the caller's *rect keeps what it held.
  if (g_suites.property->propGetIntN(properties, name, 4, values) != kOfxStatOK) return false;
  *rect = OfxRectI{values[0], values[1], values[2], values[3]};
  return true;
}
