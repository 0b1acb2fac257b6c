// SPDX-License-Identifier: MIT
#pragma once

// The host's suites, fetched once when the host loads the plug-in, and small
// readers for the properties the plug-in looks at.

#include "ofx_api.h"

struct HostSuites {
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* effect = nullptr;
  const OfxParameterSuiteV1* parameter = nullptr;
  const OfxMemorySuiteV1* memory = nullptr;             // optional
  const OfxMultiThreadSuiteV1* multi_thread = nullptr;  // optional
};

// Set by setHost; the suites are fetched in the load action.
void RememberHost(OfxHost* host);
// Fetches the suites; kOfxStatErrMissingHostFeature without the three the
// plug-in cannot work without.
OfxStatus FetchSuites();
const HostSuites& Suites();

// Property values, or the fallback when the host has none.
// Strings are the host's, valid while the property set is unchanged. No C++
// string is made anywhere in the plug-in: the bundle carries no part of the
// C++ runtime that would need a newer C library than the hosts' systems.
const char* StringProperty(OfxPropertySetHandle properties, const char* name, int index,
                           const char* fallback);
int IntProperty(OfxPropertySetHandle properties, const char* name, int index, int fallback);
double DoubleProperty(OfxPropertySetHandle properties, const char* name, int index,
                      double fallback);
void* PointerProperty(OfxPropertySetHandle properties, const char* name);
// Four ints (a pixel rectangle); false if the host has not all four.
bool RectProperty(OfxPropertySetHandle properties, const char* name, OfxRectI* rect);
