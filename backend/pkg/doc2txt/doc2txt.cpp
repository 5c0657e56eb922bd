#include "backend/pkg/doc2txt/doc2txt.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/pkg/doc2txt/doc2txt_internal.h"

namespace tendra::doc2txt {

namespace internal {

// The records of the file information block, as far as the piece table needs them.
// Values are read unsigned from the file and kept as signed 64-bit numbers.
struct fibBase {
  int64_t fWhichTblStm = 0;
};

struct fibRgLw {
  int64_t ccpText = 0;
  int64_t ccpFtn = 0;
  int64_t ccpHdd = 0;
  int64_t ccpMcr = 0;
  int64_t ccpAtn = 0;
  int64_t ccpEdn = 0;
  int64_t ccpTxbx = 0;
  int64_t ccpHdrTxbx = 0;
  int64_t cpLength = 0;
};

struct fibRgFcLcb {
  int64_t fcPlcfFldMom = 0;
  int64_t lcbPlcfFldMom = 0;
  int64_t fcPlcfFldHdr = 0;
  int64_t lcbPlcfFldHdr = 0;
  int64_t fcPlcfFldFtn = 0;
  int64_t lcbPlcfFldFtn = 0;
  int64_t fcPlcfFldAtn = 0;
  int64_t lcbPlcfFldAtn = 0;
  int64_t fcClx = 0;
  int64_t lcbClx = 0;
  int64_t fcPlcfBtePapx = 0;
  int64_t lcbPlcfBtePapx = 0;
};

struct fibRgW {};

struct fib {
  internal::fibBase base;
  int64_t csw = 0;  // byte size of fibRgW
  internal::fibRgW fibRgW;
  int64_t cslw = 0;  // byte size of fibRgLw
  internal::fibRgLw fibRgLw;
  int64_t cbRgFcLcb = 0;
  internal::fibRgFcLcb fibRgFcLcb;
};

struct fcCompressed {
  int64_t fc = 0;  // 30-bit file offset
  bool fCompressed = false;
};

struct pcd {
  internal::fcCompressed fc;
};

struct plcPcd {
  std::vector<int64_t> aCP;
  std::vector<internal::pcd> aPcd;
};

struct pcdt {
  int64_t lcb = 0;
  internal::plcPcd PlcPcd;
};

struct clx {
  internal::pcdt pcdt;
};

}  // namespace internal

namespace {

using namespace internal;

constexpr size_t kFibBytes = 898;
constexpr size_t kFkpBytes = 512;
// Paragraph-property pages read at most: far more than a document of the parser's
// 100,000 paragraphs needs, and a bound on what a damaged bin table can ask for.
constexpr uint64_t kMaxPapxPages = 1u << 16;
constexpr int kMaxPrcRecords = 10'000;
// Bytes read over all pieces together. Character positions of a sound piece table
// only grow, so its pieces add up to the text length; a damaged one can name the
// same large range over and over, which would read without end while adding
// nothing to the text.
constexpr uint64_t kMaxPieceBytesRead = 2 * kMaxTextBytes;

const char* const kErrPrefix = "Error processing file: ";
const char* const kErrTooLarge = "doc text exceeds 80MiB limit";
const char* const kErrFib = "file information block validation failed";
const char* const kErrPrc = "Invalid Prc structure";
const char* const kErrClxt = "expected clxt to be equal 0x02";

uint32_t U16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }

Result<std::pair<fibRgLw, int64_t>> getFibRgLw(std::string_view buf, size_t l) {
  if (l + 90 >= kFibBytes) return Fail(kErrFib);
  fibRgLw lw;
  lw.ccpText = U32(buf, l + 14);
  lw.ccpFtn = U32(buf, l + 18);
  lw.ccpHdd = U32(buf, l + 22);
  lw.ccpMcr = U32(buf, l + 26);
  lw.ccpAtn = U32(buf, l + 30);
  lw.ccpEdn = U32(buf, l + 34);
  lw.ccpTxbx = U32(buf, l + 38);
  lw.ccpHdrTxbx = U32(buf, l + 42);
  int64_t others = lw.ccpFtn + lw.ccpHdd + lw.ccpMcr + lw.ccpAtn + lw.ccpEdn + lw.ccpTxbx + lw.ccpHdrTxbx;
  lw.cpLength = others == 0 ? lw.ccpText : lw.ccpText + others + 1;
  return std::pair{lw, static_cast<int64_t>(4 * U16(buf, l))};
}

Result<std::pair<fibRgFcLcb, int64_t>> getFibRgFcLcb(std::string_view buf, size_t f) {
  // The fields read lie up to F + 274; a FIB whose counts push them past the bytes
  // read is as invalid as one that is too short.
  if (f + 746 < kFibBytes || f + 274 > kFibBytes) return Fail(kErrFib);
  fibRgFcLcb fl;
  fl.fcPlcfFldMom = U32(buf, f + 130);
  fl.lcbPlcfFldMom = U32(buf, f + 134);
  fl.fcPlcfFldHdr = U32(buf, f + 138);
  fl.lcbPlcfFldHdr = U32(buf, f + 142);
  fl.fcPlcfFldFtn = U32(buf, f + 146);
  fl.lcbPlcfFldFtn = U32(buf, f + 150);
  fl.fcPlcfFldAtn = U32(buf, f + 154);
  fl.lcbPlcfFldAtn = U32(buf, f + 158);
  fl.fcPlcfBtePapx = U32(buf, f + 106);
  fl.lcbPlcfBtePapx = U32(buf, f + 110);
  fl.fcClx = U32(buf, f + 266);
  fl.lcbClx = U32(buf, f + 270);
  return std::pair{fl, static_cast<int64_t>(U16(buf, f))};
}

Result<fib> getFib(ole::CompoundFile& file, const ole::Entry* stream) {
  if (stream == nullptr) return Fail("WordDocument not found");
  auto buf = file.Read(*stream, 0, kFibBytes);
  if (!buf) return std::unexpected(buf.error());
  fib out;
  out.base.fWhichTblStm = (static_cast<unsigned char>((*buf)[11]) & 0x02) != 0 ? 1 : 0;
  out.csw = 2 * static_cast<int64_t>(U16(*buf, 32));
  size_t l = 34 + static_cast<size_t>(out.csw);
  auto lw = getFibRgLw(*buf, l);
  if (!lw) return std::unexpected(lw.error());
  out.fibRgLw = lw->first;
  out.cslw = lw->second;
  size_t f = 36 + static_cast<size_t>(out.csw) + static_cast<size_t>(out.cslw);
  auto fl = getFibRgFcLcb(*buf, f);
  if (!fl) return std::unexpected(fl.error());
  out.fibRgFcLcb = fl->first;
  out.cbRgFcLcb = fl->second;
  return out;
}

Result<std::string> readClx(ole::CompoundFile& file, const ole::Entry& table, const fib& f) {
  return file.Read(table, static_cast<uint64_t>(f.fibRgFcLcb.fcClx), static_cast<uint64_t>(f.fibRgFcLcb.lcbClx));
}

Result<pcdt> getPcdt(std::string_view buf, size_t p) {
  if (p >= buf.size() || static_cast<unsigned char>(buf[p]) != 0x02) return Fail(kErrClxt);
  // A Pcdt cut short, or one whose arrays would run past the CLX, is no Pcdt.
  if (buf.size() - p < 5) return Fail(kErrClxt);
  pcdt out;
  out.lcb = U32(buf, p + 1);
  if (out.lcb < 4 || static_cast<uint64_t>(out.lcb) > buf.size() - p - 5) return Fail(kErrClxt);
  size_t n = static_cast<size_t>((out.lcb - 4) / 12);
  size_t at = p + 5;
  out.PlcPcd.aCP.reserve(n + 1);
  for (size_t i = 0; i <= n; ++i, at += 4) out.PlcPcd.aCP.push_back(U32(buf, at));
  out.PlcPcd.aPcd.reserve(n);
  for (size_t i = 0; i < n; ++i, at += 8) {
    uint32_t v = U32(buf, at + 2);
    pcd piece;
    piece.fc.fc = v & 0x3FFFFFFF;
    piece.fc.fCompressed = (v & 0x40000000) != 0;
    out.PlcPcd.aPcd.push_back(piece);
  }
  return out;
}

Result<clx> getClx(ole::CompoundFile& file, const ole::Entry* table, const fib* f) {
  if (table == nullptr || f == nullptr) return Fail("invalid table and/or fib");
  auto buf = readClx(file, *table, *f);
  if (!buf) return std::unexpected(buf.error());
  std::string_view b = *buf;
  size_t p = 0;
  int passed = 0;
  while (p < b.size() && static_cast<unsigned char>(b[p]) == 0x01) {
    if (passed > kMaxPrcRecords || b.size() - p < 3) return Fail(kErrPrc);
    size_t cbGrpprl = U16(b, p + 1);
    if (cbGrpprl == 0 || b.size() < p + cbGrpprl + 6) return Fail(kErrPrc);
    p += 3 + cbGrpprl;
    ++passed;
  }
  auto table2 = getPcdt(b, p);
  if (!table2) return std::unexpected(table2.error());
  if (table2->PlcPcd.aCP.back() != f->fibRgLw.cpLength) {
    return Fail("expected last aCP value to equal fib.cpLength (2.8.35)");
  }
  clx out;
  out.pcdt = std::move(*table2);
  return out;
}

// The row ends of the document, from the bin table of paragraph properties
// (PlcBtePapx) and the pages it names. Row ends only shape lines, so a damaged or
// missing table gives fewer of them rather than an error.
RowEnds getRowEnds(ole::CompoundFile& file, const ole::Entry& stream, const ole::Entry& table, const fib& f) {
  RowEnds out;
  const uint64_t lcb = static_cast<uint64_t>(f.fibRgFcLcb.lcbPlcfBtePapx);
  if (lcb < 12) return out;
  const uint64_t n = std::min<uint64_t>((lcb - 4) / 8, kMaxPapxPages);
  auto plc = file.Read(table, static_cast<uint64_t>(f.fibRgFcLcb.fcPlcfBtePapx), 4 * (n + 1) + 4 * n);
  if (!plc) return out;
  std::vector<uint32_t> pages;
  pages.reserve(n);
  for (uint64_t i = 0; i < n; ++i) pages.push_back(U32(*plc, 4 * (n + 1) + 4 * i) & 0x3FFFFF);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (uint32_t pn : pages) {
    auto fkp = file.Read(stream, static_cast<uint64_t>(pn) * kFkpBytes, kFkpBytes);
    if (fkp) appendRowEndsOfFkp(*fkp, out);
  }
  std::sort(out.ranges.begin(), out.ranges.end());
  return out;
}

Result<std::string> getText(ole::CompoundFile& file, const ole::Entry& stream, const clx& c, const RowEnds& rowEnds,
                            bool tableMarks) {
  const auto& cps = c.pcdt.PlcPcd.aCP;
  const auto& pieces = c.pcdt.PlcPcd.aPcd;
  std::string out;
  uint64_t totalRead = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    int64_t count = std::max<int64_t>(cps[i + 1] - cps[i], 0);
    bool compressed = pieces[i].fc.fCompressed;
    uint64_t length = compressed ? static_cast<uint64_t>(count) : 2 * static_cast<uint64_t>(count);
    if (length > kMaxTextBytes) return Fail(kErrTooLarge);
    totalRead += length;
    if (totalRead > kMaxPieceBytesRead) return Fail(kErrTooLarge);
    // An empty piece holds nothing to read, whatever its file offset says.
    if (length == 0) continue;
    uint64_t offset = compressed ? static_cast<uint64_t>(pieces[i].fc.fc / 2) : static_cast<uint64_t>(pieces[i].fc.fc);
    auto bytes = file.Read(stream, offset, length);
    if (!bytes) return std::unexpected(bytes.error());
    translateText(*bytes, compressed, out, kMaxTextBytes, &rowEnds, offset, tableMarks);
    if (out.size() > kMaxTextBytes) return Fail(kErrTooLarge);
  }
  return out;
}

Result<std::string> toMemoryBuffer(std::istream& input) {
  std::string buf;
  std::array<char, 65536> chunk;
  while (input) {
    input.read(chunk.data(), chunk.size());
    std::streamsize got = input.gcount();
    if (got <= 0) break;
    if (buf.size() + static_cast<uint64_t>(got) > kMaxMemoryInputBytes) {
      return Fail("input larger than " + std::to_string(kMaxMemoryInputBytes >> 20) + " MiB");
    }
    buf.append(chunk.data(), static_cast<size_t>(got));
  }
  if (input.bad()) return Fail("read input failed");
  return buf;
}

}  // namespace

namespace internal {

void replaceCompressed(unsigned char b, std::string& out) {
  // cp1252 punctuation in 0x82-0x9F, as compressed text defines it; 0 = not mapped.
  static constexpr char16_t kMap[0x20] = {
      0,      0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80-0x87
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0,      0,       // 0x88-0x8F
      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90-0x97
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0,      0x0178,  // 0x98-0x9F
  };
  if (b >= 0x80 && b <= 0x9F && kMap[b - 0x80] != 0) {
    utf8::AppendRune(out, kMap[b - 0x80]);
    return;
  }
  out.push_back(static_cast<char>(b));
}

bool RowEnds::Contains(uint64_t offset) const {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), std::pair{offset, UINT64_MAX});
  return it != ranges.begin() && offset < std::prev(it)->second;
}

bool grpprlEndsRow(std::string_view g) {
  constexpr uint32_t kSprmPFTtp = 0x2417;
  constexpr uint32_t kSprmPFInnerTtp = 0x244C;
  constexpr uint32_t kSprmTDefTable = 0xD608;
  constexpr uint32_t kSprmPChgTabs = 0xC615;
  size_t pos = 0;
  while (pos + 2 <= g.size()) {
    const uint32_t sprm = U16(g, pos);
    pos += 2;
    size_t size = 0;
    switch (sprm >> 13) {  // spra: the operand's size
      case 0:
      case 1:
        size = 1;
        break;
      case 2:
      case 4:
      case 5:
        size = 2;
        break;
      case 3:
        size = 4;
        break;
      case 7:
        size = 3;
        break;
      default:  // 6: variable, its size stored first
        if (sprm == kSprmTDefTable) {
          if (pos + 2 > g.size()) return false;
          size = 2 + U16(g, pos) - 1;
        } else {
          if (pos >= g.size()) return false;
          const size_t cb = static_cast<unsigned char>(g[pos]);
          // A tab change list too long for its byte count stores no count of its own.
          if (sprm == kSprmPChgTabs && cb == 255) return false;
          size = 1 + cb;
        }
    }
    if (pos + size > g.size()) return false;
    if ((sprm == kSprmPFTtp || sprm == kSprmPFInnerTtp) && g[pos] == 1) return true;
    pos += size;
  }
  return false;
}

void appendRowEndsOfFkp(std::string_view fkp, RowEnds& out) {
  if (fkp.size() != kFkpBytes) return;
  const size_t crun = static_cast<unsigned char>(fkp[kFkpBytes - 1]);
  constexpr size_t kBxBytes = 13;  // bOffset and the paragraph height
  const size_t bxStart = 4 * (crun + 1);
  if (crun == 0 || bxStart + kBxBytes * crun > kFkpBytes - 1) return;
  for (size_t k = 0; k < crun; ++k) {
    const size_t at = 2 * static_cast<size_t>(static_cast<unsigned char>(fkp[bxStart + kBxBytes * k]));
    if (at == 0 || at >= kFkpBytes - 1) continue;  // 0: default properties
    size_t start = at + 1;
    size_t length = 0;
    if (const size_t cb = static_cast<unsigned char>(fkp[at]); cb != 0) {
      length = 2 * cb - 1;
    } else {
      length = 2 * static_cast<size_t>(static_cast<unsigned char>(fkp[at + 1]));
      start = at + 2;
    }
    // The style index (2 bytes) comes before the properties.
    if (length < 2 || start + length > kFkpBytes - 1) continue;
    if (!grpprlEndsRow(fkp.substr(start + 2, length - 2))) continue;
    const uint64_t first = U32(fkp, 4 * k);
    const uint64_t end = U32(fkp, 4 * k + 4);
    if (first < end) out.ranges.emplace_back(first, end);
  }
}

void translateText(std::string_view bytes, bool compressed, std::string& out, uint64_t maxOut,
                   const RowEnds* rowEnds, uint64_t pieceOffset, bool tableMarks) {
  bool inFieldCode = false;
  const size_t step = compressed ? 1 : 2;
  const size_t units = bytes.size() / step;
  for (size_t i = 0; i < units; ++i) {
    if ((i & 0xFFF) == 0 && out.size() > maxOut) return;
    uint32_t u = compressed ? static_cast<unsigned char>(bytes[i]) : U16(bytes, 2 * i);
    if (u == 0x13) {
      inFieldCode = true;
    } else if (u == 0x14 || u == 0x15) {
      inFieldCode = false;
    } else if (inFieldCode) {
      continue;
    } else if (u == 0x07) {
      const bool rowEnd = rowEnds != nullptr && rowEnds->Contains(pieceOffset + i * step);
      if (tableMarks) {
        out.push_back(rowEnd ? kRowEnd : kCellEnd);
      } else {
        out.push_back(rowEnd ? '\n' : ' ');
      }
    } else if (u == 0x09 || u == 0x0A || u == 0x0D) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x20) {
      continue;
    } else if (compressed) {
      replaceCompressed(static_cast<unsigned char>(u), out);
    } else {
      // A surrogate alone is no character; a pair gives two U+FFFD, as the text's
      // consumers expect of characters outside the Basic Multilingual Plane.
      utf8::AppendRune(out, (u >= 0xD800 && u <= 0xDFFF) ? utf8::kRuneError : u);
    }
  }
}

}  // namespace internal

namespace {

// Word for Windows 1.x and 2.x and Word for DOS wrote no compound file; their
// first bytes say which they are.
bool IsPreCompoundWord(const ole::RandomAccessInput& input) {
  char head[4];
  if (input.Size() < sizeof head || !input.ReadAt(0, head)) return false;
  const auto b = [&](int i) { return static_cast<unsigned char>(head[i]); };
  return (b(1) == 0xA5 && (b(0) == 0x9B || b(0) == 0xDB)) || (b(0) == 0x31 && b(1) == 0xBE && b(2) == 0 && b(3) == 0);
}

// A FIB that names Word 97's format (wIdent 0xA5EC) but a version before it
// (nFib below 0xC0: Word 6.0 writes 0x65, Word 95 0x68), or one whose document
// is encrypted (fEncrypted); either way the piece table cannot be read.
Status CheckFibBase(ole::CompoundFile& file, const ole::Entry* stream) {
  if (stream == nullptr || stream->size < 12) return Ok();
  auto head = file.Read(*stream, 0, 12);
  if (!head) return Ok();  // the FIB read reports it
  if (U16(*head, 0) != 0xA5EC) return Ok();
  if (U16(*head, 2) < 0xC0) return Fail(std::string(kErrBeforeWord97));
  if ((U16(*head, 10) & 0x0100) != 0) return Fail(std::string(kErrEncrypted));
  return Ok();
}

}  // namespace

namespace {

Result<std::string> parseDoc(const ole::RandomAccessInput& input, bool tableMarks) {
  if (IsPreCompoundWord(input)) return Fail(kErrPrefix + std::string(kErrBeforeWord97));
  auto file = ole::CompoundFile::Open(input);
  if (!file) return Fail(kErrPrefix + file.error().Text());
  // Only the document's own streams count: an embedded document (in ObjectPool)
  // brings streams of the same names one level down.
  const ole::Entry* main = nullptr;
  const ole::Entry* table0 = nullptr;
  const ole::Entry* table1 = nullptr;
  for (const auto& e : (*file)->Entries()) {
    if (e.parent != -1 || e.type != ole::EntryType::kStream) continue;
    if (e.name == "WordDocument") main = &e;
    if (e.name == "0Table") table0 = &e;
    if (e.name == "1Table") table1 = &e;
  }
  if (auto base = CheckFibBase(**file, main); !base) return Fail(kErrPrefix + base.error().Text());
  auto f = getFib(**file, main);
  if (!f) return Fail(kErrPrefix + f.error().Text());
  const ole::Entry* table = f->base.fWhichTblStm == 1 ? table1 : table0;
  if (table == nullptr) return Fail(std::string(kErrPrefix) + "cannot find table stream");
  auto c = getClx(**file, table, &*f);
  if (!c) return Fail(kErrPrefix + c.error().Text());
  return getText(**file, *main, *c, getRowEnds(**file, *main, *table, *f), tableMarks);
}

}  // namespace

Result<std::string> ParseDoc(const ole::RandomAccessInput& input) { return parseDoc(input, false); }

Result<std::string> ParseDocWithTableMarks(const ole::RandomAccessInput& input) { return parseDoc(input, true); }

Result<std::string> ParseDoc(std::istream& input) {
  auto buf = toMemoryBuffer(input);
  if (!buf) return Fail(kErrPrefix + buf.error().Text());
  ole::MemoryInput memory(std::move(*buf));
  return ParseDoc(memory);
}

}  // namespace tendra::doc2txt
