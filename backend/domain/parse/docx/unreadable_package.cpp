#include "backend/domain/parse/docx/unreadable_package.h"

#include <cstring>

#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/domain/parse/file_errors.h"
#include "backend/platform/ole/ole.h"

namespace tendra::parse::docx {

namespace {

constexpr char kOleSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};

std::string_view Classify(const std::string& path, const Error& zipError) {
  auto input = ole::FileInput::Open(path);
  if (input && (*input)->Size() >= sizeof kOleSignature) {
    char head[sizeof kOleSignature];
    if ((*input)->ReadAt(0, head) && std::memcmp(head, kOleSignature, sizeof head) == 0) {
      // Office keeps a password-protected package as the stream
      // "EncryptedPackage" of a compound file, beside "EncryptionInfo".
      auto cf = ole::CompoundFile::Open(**input);
      if (!cf) return kErrDocxCorrupt;
      for (const ole::Entry& e : (*cf)->Entries()) {
        if (e.parent == -1 && e.type == ole::EntryType::kStream && e.name == "EncryptedPackage")
          return kErrFileEncrypted;
      }
      for (const ole::Entry& e : (*cf)->Entries()) {
        if (e.parent == -1 && e.type == ole::EntryType::kStream && e.name == "WordDocument")
          return kErrDocxIsBinaryWord;
      }
      return kErrDocxCorrupt;
    }
  }
  const std::string& t = zipError.Text();
  if (text::Contains(t, "too large") || text::Contains(t, "refused") || text::Contains(t, "too many entries"))
    return kErrDocxTooLarge;
  return kErrDocxCorrupt;
}

}  // namespace

Error UnreadablePackageError(const std::string& path, const Error& zipError) {
  const std::string_view text = Classify(path, zipError);
  log::Warn("docx package unreadable", {{"path", path}, {"error", zipError.Text()}});
  return Error(std::string(text));
}

}  // namespace tendra::parse::docx
