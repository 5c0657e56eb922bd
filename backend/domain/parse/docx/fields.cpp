/*
 * Reads Word field instructions by plain keyword search rather than a full grammar. A frame's
 * gathered text is sorted into a kind, while the extract functions cut a bookmark name out of such
 * text through one shared reader for quoted and bare values. Page numbers are picked from result
 * text separately. No state is kept between calls, and a value that cannot be found comes back as
 * "".
 */
#include "backend/domain/parse/docx/fields.h"

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::docx {

void wordFieldFrame::classifyFromInstr() {
  std::string s = unicode::ToUpper(text::TrimSpace(instr));
  // The space before TOC keeps bookmark names out: in "PAGEREF _Toc12" the upper-cased name
  // follows an underscore, so the frame becomes a page reference.
  if (s.rfind("TOC", 0) == 0 || s.find(" TOC") != std::string::npos) {
    kind = kFieldTOC;
  } else if (s.find("HYPERLINK") != std::string::npos) {
    kind = kFieldHyperlink;
  } else if (s.find("PAGEREF") != std::string::npos) {
    kind = kFieldPageRef;
  } else if (kind.empty()) {
    kind = kFieldOther;
  }
}

void classifyFromInstr(wordFieldFrame* frame) {
  if (frame != nullptr) frame->classifyFromInstr();
}

std::string readInstrToken(std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  size_t pos = 0;
  while (pos < t.size()) {
    utf8::Decoded d = utf8::DecodeAt(t, pos);
    // A switch may touch the name without a space: "_Toc9\h" gives "_Toc9".
    if (d.rune == U'\\' || text::IsSpace(d.rune)) break;
    pos += d.width;
  }
  return std::string(t.substr(0, pos));
}

namespace {

// The value after a switch or keyword: a bare token, or the trimmed text between
// double quotes (empty quotes and an unclosed quote give "").
std::string readInstrValue(std::string_view v) {
  if (v.empty()) return {};
  if (v.front() != '"') return readInstrToken(v);
  size_t close = v.find('"', 1);
  if (close == std::string_view::npos || close == 1) return {};
  return std::string(text::TrimSpace(v.substr(1, close - 1)));
}

}  // namespace

// Searches use ASCII case folding so byte offsets in the folded copy are offsets in
// the instruction itself; the keywords are ASCII.
std::string extractHyperlinkAnchor(std::string_view instruction) {
  std::string lower = text::AsciiLower(instruction);
  size_t at = lower.find("hyperlink");
  if (at == std::string::npos) return {};
  std::string_view rest = instruction.substr(at + 9);
  std::string_view restLower = std::string_view(lower).substr(at + 9);
  size_t sw = restLower.find("\\l");
  if (sw == std::string::npos) sw = restLower.find("/l");
  if (sw == std::string::npos) return {};
  // Steps over the two bytes of the switch and trims, because readInstrValue tells the quoted form
  // by its very first character.
  return readInstrValue(text::TrimSpace(rest.substr(sw + 2)));
}

std::string extractPageRefTarget(std::string_view instruction) {
  std::string upper = instruction.empty() ? std::string() : std::string(instruction);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  size_t at = upper.find("PAGEREF");
  if (at == std::string::npos) return {};
  return readInstrValue(text::TrimSpace(instruction.substr(at + 7)));
}

std::string extractDigitsToken(std::string_view textIn) {
  std::string token;
  size_t pos = 0;
  while (pos < textIn.size()) {
    utf8::Decoded d = utf8::DecodeAt(textIn, pos);
    pos += d.width;
    if (unicode::IsDecimalDigit(d.rune)) {
      utf8::AppendRune(token, d.rune);
      // The limit counts bytes, not digits: "12345" stops at "1234", while two full-width digits
      // of three bytes each reach 6 and are refused below.
      if (token.size() >= 4) break;
    } else if (!token.empty()) {
      break;
    }
  }
  if (token.empty() || token.size() > 4) return {};
  return token;
}

}  // namespace tendra::parse::docx
