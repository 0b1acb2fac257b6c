// SPDX-License-Identifier: MIT
#include <windows.h>

#include "host_records.h"
#include "module_instance.h"
#include "plugin_exports.h"
#include "resource_ids.h"

namespace {

// LoadStringA converts the UTF-16 resource text to the process's ANSI code
// page, cuts it to size - 1 bytes and ends it with a NUL; it writes nothing
// past that NUL. Its result is not needed: the host words are stored anyway.
void LoadTextInto(void* record, size_t offset, size_t size, UINT id) {
  LoadStringA(g_hInst, id, static_cast<char*>(record) + offset, static_cast<int>(size));
}

}  // namespace

extern "C" int32_t DIAMOND_CDECL vxDLLGetEffInfo(void* lpInfo) {
  if (lpInfo == nullptr) return 1;
  LoadTextInto(lpInfo, kEffInfoEffectName, kEffInfoEffectNameSize, IDS_EFFECT_NAME);
  LoadTextInto(lpInfo, kEffInfoCategory, kEffInfoCategorySize, IDS_CATEGORY);
  LoadTextInto(lpInfo, kEffInfoDescription, kEffInfoDescriptionSize, IDS_DESCRIPTION);
  for (const EffInfoHostWord& word : kEffInfoHostWords) {
    WriteRecordWord(lpInfo, word.offset, static_cast<uint32_t>(word.value));
  }
  return 1;
}
