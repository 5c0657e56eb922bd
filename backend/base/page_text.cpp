/*
 * Rewrites an error text for display. The text is first scanned for English tokens outside its
 * codes; without any it passes unchanged. Otherwise a text with no CJK is replaced whole by a code
 * and a described cause, while a mixed one is split at ": " and only the segments after the last
 * CJK one are replaced. Causes are found by searching a fixed table in order, so the outcome
 * depends on the order of its rows.
 */
#include "backend/base/page_text.h"

#include <array>
#include <vector>

#include "backend/base/error.h"

namespace tendra {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Dots, dashes and both slashes belong to a token, so a path or a dashed id is judged as one
// piece. Bytes of UTF-8 text outside ASCII do not, so Chinese text separates tokens.
bool IsTokenChar(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '/' || c == '\\';
}

// A code point from U+2E80 on (CJK and full-width forms): text in the user's words.
bool HasCJK(std::string_view s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Works on lead bytes of three-byte UTF-8 forms. U+2E80 is E2 BA 80, so E2 followed by less
    // than BA is below the range: a long dash, E2 80 94, does not count as the user's words.
    if (b >= 0xE2 && b <= 0xEF && !(b == 0xE2 && static_cast<unsigned char>(s[i + 1]) < 0xBA)) return true;
  }
  return false;
}

// Compared exactly, case included: "PDF" passes, while a bare "pdf" counts as English.
constexpr std::array<std::string_view, 14> kShownAsIs = {"DOCX", "DOC", "PDF", "OCR", "XLSX", "HTML", "ID",
                                                         "PNG",  "JPEG", "TIFF", "BMP", "WebP", "MB", "KB"};

bool AllowedToken(std::string_view t) {
  bool letters = false;
  for (char c : t) letters = letters || IsLetter(c);
  // Numbers, dates and bare punctuation hold no word. The empty token left after trimming passes
  // here too.
  if (!letters) return true;
  for (auto w : kShownAsIs)
    if (t == w) return true;
  // A file name or an extension: a last dot and an extension of two to five.
  const size_t dot = t.rfind('.');
  // For "a.docx" the dot is at 1 and the size is 6, leaving an extension of 4. The upper bound
  // keeps longer words joined by a dot from passing as file names.
  if (dot != std::string_view::npos && t.size() - dot - 1 >= 2 && t.size() - dot - 1 <= 5) {
    bool ext = true;
    for (char c : t.substr(dot + 1)) ext = ext && (IsLetter(c) || (c >= '0' && c <= '9'));
    if (ext) return true;
  }
  // An id: hexadecimal with dashes, with a digit in it.
  bool hex = t.size() >= 8, digit = false;
  for (char c : t) {
    digit = digit || (c >= '0' && c <= '9');
    hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-');
  }
  // The digit is required because letters alone can spell a word: "deadbeef" is refused,
  // "12ab-34cd" passes.
  return hex && digit;
}

std::string WithoutCodes(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    auto code = FindErrorCode(text);
    if (!code) break;
    // Relies on FindErrorCode returning the code exactly as it stands in the text. Each round
    // removes everything up to the end of that code, so the loop ends.
    const size_t at = text.find(*code);
    out.append(text.substr(0, at));
    // A space takes the code's place so that the words on either side do not join into one token.
    out.push_back(' ');
    text.remove_prefix(at + code->size());
  }
  out.append(text);
  return out;
}

struct Cause {
  std::vector<std::string_view> needles;  // lower case
  std::string_view code;                  // given to a text that carried none
  std::string_view text;
};

// The first row with a matching needle wins, and needles match anywhere, even inside a word.
// Specific causes therefore stand before broad ones: "connect: timed out" is a timeout, not a
// network failure, and an encrypted file described as "not a database" is still reported as
// encrypted. Put a new row above any row whose needles its texts could also contain.
const std::vector<Cause>& Causes() {
  static const std::vector<Cause> kCauses = {
      {{"database or disk is full", "no space left on device", "disk full", "disk quota"},
       "[ERR_DISK_FULL]",
       "磁盘空间已满，无法写入：请在数据文件夹所在的磁盘上腾出空间后重试"},
      {{"no rows in result set"}, "[ERR_NOT_FOUND]", "要找的内容已不存在，可能已被删除：请刷新页面后重试"},
      {{"out of memory", "cannot allocate", "bad_alloc", "bad alloc"},
       "[ERR_MEMORY_PRESSURE]",
       "内存不足：请关闭其他程序后重试"},
      {{"deadline", "timed out", "timeout"}, "[ERR_INTERNAL]", "处理超时：请稍后重试"},
      {{"context canceled", "cancelled", "canceled"}, "[ERR_JOB_CANCELLED]", "操作已取消"},
      {{"encrypt", "password"}, "[ERR_FILE_ENCRYPTED]", "文件已加密：请去除密码保护后重新导入"},
      {{"permission denied", "read-only", "readonly", "access denied", "operation not permitted"},
       "[ERR_INTERNAL]",
       "没有读写权限：请检查文件和数据文件夹的权限后重试"},
      {{"no such file", "does not exist", "not found", "cannot open file", "unable to open"},
       "[ERR_NOT_FOUND]",
       "找不到文件：文件可能已被移动、改名或删除，请确认后重新导入"},
      {{"database is locked", "busy"}, "[ERR_INTERNAL]", "数据正被占用：请稍后重试"},
      {{"too large", "too big", "too many", "too deep", "more than", "exceeds", "limit"},
       "[ERR_TOO_LARGE]",
       "文件内容超出可处理的范围：请拆分文件或压缩其中的图片后重新导入"},
      {{"damaged", "corrupt", "not a ", "malformed", "invalid", "unexpected", "truncated", "broken", "bad ",
        "xml", "zip", "ole", "parse", "format", "eof", "end of", "header", "page", "stream", "decode"},
       "[ERR_PARSE_FAILED]",
       "文件已损坏或与其格式不符：请用原软件打开检查，另存后重新导入"},
      {{"resolve", "connect", "ssl", "certificate", "http", "network"},
       "[ERR_UPDATE]",
       "无法连接服务器：请检查网络后重试"},
  };
  return kCauses;
}

const Cause& Describe(std::string_view cause) {
  std::string lower(cause);
  // Only ASCII letters are lowered, which leaves the bytes of UTF-8 text intact.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& k : Causes())
    for (auto n : k.needles)
      if (lower.find(n) != std::string::npos) return k;
  static const Cause kOther{{}, "[ERR_INTERNAL]", "操作未能完成：请重试；如仍失败，请查看数据文件夹中的日志 tendra.log"};
  return kOther;
}

// Returns at least one segment, an empty one for an empty text. The views point into the caller's
// text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t at; (at = text.find(": ")) != std::string_view::npos;) {
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + 2);
  }
  out.push_back(text);
  return out;
}

}  // namespace

bool HasEnglishWord(std::string_view text) {
  const std::string plain = WithoutCodes(text);
  std::string_view s = plain;
  for (size_t i = 0; i < s.size();) {
    if (!IsTokenChar(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && IsTokenChar(s[j])) ++j;
    // The dot, dash or slash that ends a token is trimmed below, so a format name closing a
    // sentence, "PDF.", is still recognised.
    std::string_view t = s.substr(i, j - i);
    while (!t.empty() && (t.back() == '.' || t.back() == '-' || t.back() == '/')) t.remove_suffix(1);
    if (!AllowedToken(t)) return true;
    i = j;
  }
  return false;
}

std::string PageErrorText(std::string_view text) {
  if (!HasEnglishWord(text)) return std::string(text);
  const bool cjk = HasCJK(text);
  if (!cjk && text.starts_with("[ERR_INVALID_ARG]")) return std::string(text);
  if (!cjk) {
    // Wholly in English: its cause in the user's words, under the code it
    // carried or that of the cause.
    const Cause& c = Describe(text);
    // A code already in the text wins over the table's: "create project: database or disk is full"
    // carries none and so gets [ERR_DISK_FULL].
    const auto code = FindErrorCode(text);
    return (code ? *code : std::string(c.code)) + " " + std::string(c.text);
  }
  const auto segs = Split(text);
  // Some segment does match, since the whole text holds CJK and the separator cannot cut a
  // character in two.
  size_t last = 0;  // the last segment in the user's words
  for (size_t i = 0; i < segs.size(); ++i)
    if (HasCJK(segs[i])) last = i;
  std::string cause;
  for (size_t i = last + 1; i < segs.size(); ++i) {
    if (!cause.empty()) cause += ": ";
    cause += segs[i];
  }
  // What comes up to the user's words stands as it is (a wrapper before them
  // may be a text a Part gives); the cause after them is mended.
  if (!HasEnglishWord(cause)) return std::string(text);
  std::string out;
  for (size_t i = 0; i <= last; ++i) {
    out += segs[i];
    out += ": ";
  }
  // In "导入失败: open a.docx: no such file" the first segment stays, and the two after it give way to
  // the single text for a missing file.
  out += Describe(cause).text;
  return out;
}

}  // namespace tendra
