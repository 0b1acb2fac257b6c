#include "plugin_host.h"

#include <cstring>
#include <vector>

#include "host_error.h"
#include "host_records.h"
#include "plugin_exports.h"

namespace fxhost {

std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

namespace {

// A field of the record: the text up to its NUL, never past the field.
std::string AnsiField(const uint8_t* record, size_t offset, size_t size) {
  const char* field = reinterpret_cast<const char*>(record + offset);
  return std::string(field, strnlen(field, size));
}

std::string Utf8FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return Utf8FromWide(wide);
}

}  // namespace

Plugin::Plugin(const std::wstring& path, const std::string& shown_path) : shown_path_(shown_path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    throw HostError(shown_path + ": no such file");
  }
  // No "missing DLL" dialog from the system: the error is ours to report.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  module_ = LoadLibraryW(path.c_str());
  SetErrorMode(old_mode);
  if (module_ == nullptr) {
    throw HostError(shown_path + ": cannot be loaded as a 32-bit DLL (error " +
                    std::to_string(GetLastError()) + ")");
  }
  apply_ = GetProcAddress(module_, "vxDLLApplyEffect");
  describe_ = GetProcAddress(module_, "vxDLLGetEffInfo");
  if (apply_ == nullptr) {
    FreeLibrary(module_);
    throw HostError(shown_path + ": not a transition plug-in (no vxDLLApplyEffect export)");
  }
}

Plugin::~Plugin() {
  FreeLibrary(module_);
}

EffectTexts Plugin::Describe() const {
  if (describe_ == nullptr) {
    throw HostError(shown_path_ + ": the plug-in has no vxDLLGetEffInfo export");
  }
  std::vector<uint8_t> record(kEffInfoSize, 0);
  reinterpret_cast<GetEffInfoFunction>(reinterpret_cast<void*>(describe_))(record.data());
  EffectTexts texts;
  const std::string category = AnsiField(record.data(), kEffInfoCategory, kEffInfoCategorySize);
  const std::string name = AnsiField(record.data(), kEffInfoEffectName, kEffInfoEffectNameSize);
  const std::string description =
      AnsiField(record.data(), kEffInfoDescription, kEffInfoDescriptionSize);
  texts.category = Utf8FromAnsi(category);
  texts.name = Utf8FromAnsi(name);
  texts.description = Utf8FromAnsi(description);
  // Characters the code page lacks come back from LoadStringA as '?'.
  texts.lost_characters = (category + name + description).find('?') != std::string::npos;
  for (size_t i = 0; i < 9; ++i) {
    texts.host_words[i] =
        static_cast<int32_t>(ReadRecordWord(record.data(), kEffInfoHostWords[i].offset));
  }
  return texts;
}

int32_t Plugin::Apply(const DibFrame& a, const DibFrame& b, DibFrame& dest, const Region& region,
                      float progress) const {
  std::vector<uint8_t> header = DibHeader(dest);
  EffParams params;
  std::memset(&params, 0, sizeof params);
  params.lpDestBits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dest.bits.data()));
  params.lpbiFrame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header.data()));
  params.lpSrcABits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.bits.data()));
  params.lpSrcBBits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.bits.data()));
  params.fProgress = progress;
  params.nX = region.x;
  params.nY = region.y;
  params.nWidth = region.width;
  params.nHeight = region.height;
  return reinterpret_cast<ApplyEffectFunction>(reinterpret_cast<void*>(apply_))(1, &params);
}

}  // namespace fxhost
