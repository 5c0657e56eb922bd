/*
 * Builds small Word documents in memory for the tests. Piece texts and property pages go into the
 * WordDocument stream first, because their places feed the piece table and the bin table; the FIB
 * fields that point to those tables are filled in after that, and the streams are then packed into
 * a compound file. Override values from the layout replace derived ones unchecked, which is how
 * damaged files are made.
 */
#include "backend/pkg/doc2txt/testing/doc_builder.h"

#include "backend/base/utf8.h"
#include "backend/platform/ole/testing/cfb_writer.h"

namespace tendra::doc2txt::testing {
namespace {

constexpr size_t kTextStart = 1024;  // piece texts follow the FIB here
constexpr size_t kClxAt = 16;        // the CLX sits a little into the table stream

// Writing at the current end appends, since the string grows as needed.
void Put16(std::string& s, size_t at, uint16_t v) {
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
void Append32(std::string& s, uint32_t v) { Put32(s, s.size(), v); }

}  // namespace

std::string Utf16(std::string_view text) {
  std::string out;
  for (char32_t r : utf8::ToRunes(text)) {
    if (r >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600, which gives the pair 0xD83D 0xDE00.
      r -= 0x10000;
      Put16(out, out.size(), static_cast<uint16_t>(0xD800 + (r >> 10)));
      Put16(out, out.size(), static_cast<uint16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      Put16(out, out.size(), static_cast<uint16_t>(r));
    }
  }
  return out;
}

ole::testing::CfbImage BuildDocImage(const DocLayout& layout) {
  std::string word(kTextStart, '\0');
  std::vector<uint32_t> cps{0};
  std::vector<uint32_t> fcs;
  for (const auto& p : layout.pieces) {
    size_t at = word.size();
    word += p.bytes;
    uint32_t count = p.declaredCount.value_or(
        static_cast<uint32_t>(p.compressed ? p.bytes.size() : p.bytes.size() / 2));
    cps.push_back(cps.back() + count);
    // 8-bit pieces store twice their offset plus a flag bit: byte 1024 becomes 2048 | 0x40000000.
    fcs.push_back(p.compressed ? (static_cast<uint32_t>(at * 2) | 0x40000000u) : static_cast<uint32_t>(at));
  }
  uint32_t ccpText = layout.ccpText.value_or(cps.back());

  std::string binTable;
  if (!layout.papxPages.empty()) {
    std::vector<uint32_t> pns;
    for (const auto& page : layout.papxPages) {
      // Pages are found by number, so each must start at a multiple of 512: a size of 1029 grows
      // to 1536, page 3.
      word.resize((word.size() + 511) / 512 * 512, '\0');
      pns.push_back(layout.binTablePage.value_or(static_cast<uint32_t>(word.size() / 512)));
      word += page;
    }
    for (size_t i = 0; i <= pns.size(); ++i) Append32(binTable, static_cast<uint32_t>(i == 0 ? 0 : word.size()));
    for (uint32_t pn : pns) Append32(binTable, pn);
  }

  // FIB: the usual 14 16-bit and 22 32-bit values unless overridden.
  Put16(word, 0, 0xA5EC);
  Put16(word, 2, 0x00C1);
  Put16(word, 10, layout.whichTable1 ? 0x0200 : 0x0000);
  uint16_t csw = layout.csw.value_or(14);
  Put16(word, 32, csw);
  size_t l = 34 + 2 * size_t{csw};
  uint16_t cslw = layout.cslw.value_or(22);
  // Overridden counts can move these fields into the piece texts; they are then left unwritten.
  // The usual counts give l = 62 and f = 152.
  if (l + 46 <= kTextStart) {
    Put16(word, l, cslw);
    Put32(word, l + 14, ccpText);
    if (layout.ccpFtn) Put32(word, l + 18, *layout.ccpFtn);
  }
  size_t f = l + 2 + 4 * size_t{cslw};
  std::string clx;
  if (layout.clx) {
    clx = *layout.clx;
  } else {
    for (const auto& g : layout.prcs) {
      clx.push_back(0x01);
      Put16(clx, clx.size(), static_cast<uint16_t>(g.size()));
      clx += g;
    }
    clx.push_back(0x02);
    std::string plc;
    for (size_t i = 0; i < cps.size(); ++i) {
      uint32_t cp = cps[i];
      if (i + 1 == cps.size() && layout.lastCp) cp = *layout.lastCp;
      Append32(plc, cp);
    }
    for (uint32_t fc : fcs) {
      Put16(plc, plc.size(), 0);
      Append32(plc, fc);
      Put16(plc, plc.size(), 0);
    }
    Append32(clx, static_cast<uint32_t>(plc.size()));
    clx += plc;
  }
  if (f + 274 <= kTextStart) {
    Put16(word, f, 0x005D);
    Put32(word, f + 266, kClxAt);
    Put32(word, f + 270, layout.lcbClx.value_or(static_cast<uint32_t>(clx.size())));
    if (!binTable.empty()) {
      // Uses the real CLX size, so a false lcbClx does not move the bin table.
      Put32(word, f + 106, static_cast<uint32_t>(kClxAt + clx.size()));
      Put32(word, f + 110, layout.binTableLcb.value_or(static_cast<uint32_t>(binTable.size())));
    }
  }
  // Comes after all writes to the stream, since Put16 could make a shortened one grow again.
  if (layout.wordDocumentSize) word.resize(layout.wordDocumentSize, '\0');

  std::string table(kClxAt, 'x');
  table += clx;
  table += binTable;
  std::vector<ole::testing::CfbEntry> entries{{"WordDocument", word}};
  for (const auto& name : layout.tableStreams) entries.push_back({name, table});
  if (layout.embeddedWordDocument) {
    entries.push_back({"ObjectPool", "", true});
    // The index is taken before this entry is added, so it names ObjectPool as the parent.
    entries.push_back({"WordDocument", *layout.embeddedWordDocument, false, static_cast<int>(entries.size() - 1)});
  }
  return ole::testing::BuildCfb(entries);
}

std::string BuildDoc(const DocLayout& layout) { return BuildDocImage(layout).bytes; }

}  // namespace tendra::doc2txt::testing
