// Field instructions of WordprocessingML (TOC, HYPERLINK, PAGEREF): the record of
// one open field and the readers of its instruction and result texts.
#pragma once

#include <string>
#include <string_view>

namespace tendra::parse::docx {

inline constexpr const char* kFieldOther = "other";
inline constexpr const char* kFieldTOC = "toc";
inline constexpr const char* kFieldHyperlink = "hyperlink";
inline constexpr const char* kFieldPageRef = "pageref";

// One open field, from its begin character to its end character.
struct wordFieldFrame {
  std::string kind = kFieldOther;  // "other", "toc", "hyperlink" or "pageref"
  bool pastSeparate = false;       // the separator was read; the result follows
  std::string instr;               // instruction text gathered so far
  std::string resultBuf;           // result text of a PAGEREF field

  // Sets kind from instr; "toc" wins over the others, and an instruction that
  // is none of them keeps the kind it had.
  void classifyFromInstr();
};

// Null-safe form for a frame that may be missing.
void classifyFromInstr(wordFieldFrame* frame);

// The bookmark named by the \l switch of a HYPERLINK instruction, or "".
std::string extractHyperlinkAnchor(std::string_view instruction);

// The bookmark a PAGEREF instruction points to, or "".
std::string extractPageRefTarget(std::string_view instruction);

// The text up to the first white space or backslash, after trimming.
std::string readInstrToken(std::string_view text);

// The first run of decimal digits when it holds 1 to 4 bytes (a page number), or
// "": "12345" gives "1234", "- 7 -" gives "7".
std::string extractDigitsToken(std::string_view text);

}  // namespace tendra::parse::docx
