// SPDX-License-Identifier: MIT
#include "plugin_host.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host_error.h"
#include "host_records.h"
#include "plugin_exports.h"

namespace fxhost {

// Loads a transition plug-in DLL, finds its two exports by name and wraps calls to them in the raw
// records they expect. The constructor either leaves a loaded module with a usable render entry or
// throws, so the other methods need no load check, and the destructor unloads the module, which
// ends the life of both entry pointers. Describe hands over a blank record and turns the ANSI text
// that comes back into UTF-8 by way of UTF-16. Apply reduces its frames to pointers, a layout and
// the progress bits, and ApplyToFrames builds the header and parameter record from them. Load
// errors become readable text by combining the system's error code with the file's own header.
std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call has no buffer and only measures. The length is given explicitly, so no
  // terminator is counted: L"é" measures 2 bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

// Measures, then converts, like its counterpart. Empty text returns early because the Windows call
// treats a zero length as an error.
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
  // A field filled to its last byte has no NUL, and then all `size` bytes are taken.
  return std::string(field, strnlen(field, size));
}

// Goes through UTF-16 because Windows converts a code page only to or from wide text.
std::string Utf8FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return Utf8FromWide(wide);
}

// The machine field of a PE file's header, or 0 when it has none.
uint16_t PeMachine(const std::wstring& path) {
  // A file that cannot be opened gives 0 too, the same answer as one without a PE header.
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return 0;
  uint8_t dos[64] = {}, pe[6] = {};
  uint16_t machine = 0;
  if (std::fread(dos, 1, sizeof dos, file) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
    uint32_t pe_offset = 0;
    // The DOS header keeps the PE header's file offset in the four bytes at 0x3C.
    std::memcpy(&pe_offset, dos + 0x3C, 4);
    if (std::fseek(file, static_cast<long>(pe_offset), SEEK_SET) == 0 &&
        std::fread(pe, 1, sizeof pe, file) == sizeof pe && std::memcmp(pe, "PE\0\0", 4) == 0) {
      // The machine follows the four signature bytes, low byte first: 4C 01 gives 0x14C.
      machine = static_cast<uint16_t>(pe[4] | (pe[5] << 8));
    }
  }
  std::fclose(file);
  return machine;
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are supplied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(text, length) : L"";
  // When no message was found `text` is still null, which LocalFree accepts.
  LocalFree(text);
  // System messages end in a full stop and a line break. Both go, so that the error code can
  // follow on the same line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return Utf8FromWide(message);
}

// What LoadLibrary's error means for someone who gave fxhost a plug-in.
std::string LoadFailureText(const std::wstring& path, DWORD error) {
  const std::string code = " (error " + std::to_string(error) + ")";
  constexpr uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664, kMachineArm64 = 0xAA64;
  // Windows gives this one error for several causes, so the file's machine field decides which
  // text fits.
  if (error == ERROR_BAD_EXE_FORMAT) {
    const uint16_t machine = PeMachine(path);
    if (machine == 0) return "not a DLL: not a Windows program file at all" + code;
    if (machine == kMachineAmd64 || machine == kMachineArm64) {
      return "a 64-bit DLL; fxhost, like the editor, is a 32-bit program and loads only 32-bit "
             "plug-ins" +
             code;
    }
    if (machine != kMachineI386) return "a DLL for another processor" + code;
    return "not a valid 32-bit DLL" + code;
  }
  if (error == ERROR_MOD_NOT_FOUND) return "cannot be loaded: a DLL it needs is missing" + code;
  if (error == ERROR_DLL_INIT_FAILED) return "cannot be loaded: it refused to start" + code;
  const std::string message = SystemMessage(error);
  return "cannot be loaded as a 32-bit DLL" + (message.empty() ? code : ": " + message + code);
}

}  // namespace

Plugin::Plugin(const std::wstring& path, const std::string& shown_path) : shown_path_(shown_path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    throw HostError(shown_path + ": no such file");
  }
  // No "missing DLL" dialog from the system: the error is ours to report.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A trailing dot keeps LoadLibrary from adding ".dll" to a name without
  // an extension: the file the user named is the one loaded.
  const size_t name_start = path.find_last_of(L"\\/:") + 1;
  // The search starts after the last separator, so a dot in a folder name does not count:
  // C:\fx.v2\fade has no extension and is loaded as "fade.". Without a separator, npos + 1 wraps
  // to 0 and the whole path is searched.
  const bool has_extension = path.find(L'.', name_start) != std::wstring::npos;
  module_ = LoadLibraryW((has_extension ? path : path + L".").c_str());
  // The error mode belongs to the whole process, so it is put back before the failure check can
  // throw.
  SetErrorMode(old_mode);
  if (module_ == nullptr)
    throw HostError(shown_path + ": " + LoadFailureText(path, GetLastError()));
  apply_ = GetProcAddress(module_, "vxDLLApplyEffect");
  describe_ = GetProcAddress(module_, "vxDLLGetEffInfo");
  // Only the render export is required here. A missing describe export is reported when Describe
  // is called.
  if (apply_ == nullptr) {
    // A constructor that throws never reaches its destructor, so the module is released here.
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
  // Starts zeroed, so a text field the plug-in leaves untouched reads as empty.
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
  for (size_t i = 0; i < kEffInfoHostWordCount; ++i) {
    texts.host_words[i] =
        static_cast<int32_t>(ReadRecordWord(record.data(), kEffInfoHostWords[i].offset));
  }
  return texts;
}

int32_t Plugin::Apply(const DibFrame& a, const DibFrame& b, DibFrame& dest, const Region& region,
                      float progress) const {
  uint32_t bits = 0;
  // Takes the float's bit pattern without converting its value: 0.5f becomes 0x3F000000.
  std::memcpy(&bits, &progress, 4);
  // Only the layout of `dest` is passed on, so `a` and `b` must have the same width, height and
  // stride.
  return ApplyToFrames(a.bits.data(), b.bits.data(), dest.bits.data(), dest.width, dest.height,
                       dest.stride, region, bits);
}

int32_t Plugin::ApplyToFrames(const uint8_t* a, const uint8_t* b, uint8_t* dest,
                              int32_t frame_width, int32_t frame_rows, int32_t stride,
                              const Region& region, uint32_t progress_bits) const {
  // Serves only to describe the layout to DibHeader; the pixels stay in the caller's buffers.
  DibFrame layout;
  layout.width = frame_width;
  layout.height = frame_rows;
  layout.stride = stride;
  // The parameter record stores this buffer's address, so it must stay alive and unresized until
  // the plug-in returns.
  std::vector<uint8_t> header = DibHeader(layout);
  // Row size times rows, for example 2160 * 480 = 1036800 bytes.
  const uint32_t image_size =
      static_cast<uint32_t>(layout.stride) * static_cast<uint32_t>(frame_rows);
  std::memcpy(header.data() + 20, &image_size, 4);  // biSizeImage
  EffParams params;
  // Any member not set below reaches the plug-in as zero.
  std::memset(&params, 0, sizeof params);
  // The record holds addresses as 32-bit numbers, which keep the whole pointer only in a 32-bit
  // process.
  params.lpDestBits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dest));
  params.lpbiFrame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header.data()));
  params.lpSrcABits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
  params.lpSrcBBits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
  // Copied as bits: a float load and store could change a signalling NaN.
  std::memcpy(&params.fProgress, &progress_bits, 4);
  params.nX = region.x;
  params.nY = region.y;
  params.nWidth = region.width;
  params.nHeight = region.height;
  return reinterpret_cast<ApplyEffectFunction>(reinterpret_cast<void*>(apply_))(1, &params);
}

}  // namespace fxhost
