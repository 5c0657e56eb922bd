#include "backend/platform/pdf/testing/minimal_pdf.h"

#include <algorithm>
#include <cstdio>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"

namespace tendra::pdf::testing {

namespace {

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string BoxText(const double* v) {
  return "[" + Num(v[0]) + " " + Num(v[1]) + " " + Num(v[2]) + " " + Num(v[3]) + "]";
}

void AppendHex16(std::string& out, unsigned v) {
  static const char* kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

// UTF-16BE code units of text, as hex digits.
std::string Utf16HexBody(std::string_view text) {
  std::string out;
  for (char32_t r : utf8::ToRunes(text)) {
    if (r >= 0x10000) {
      r -= 0x10000;
      AppendHex16(out, 0xD800 + (static_cast<unsigned>(r) >> 10));
      AppendHex16(out, 0xDC00 + (static_cast<unsigned>(r) & 0x3FF));
    } else {
      AppendHex16(out, static_cast<unsigned>(r));
    }
  }
  return out;
}

std::string ToUnicodeCMap() {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A range may only vary in its last byte: one range per high byte.
  for (unsigned start = 0; start < 256; start += 100) {
    unsigned end = std::min(256u, start + 100);
    s += std::to_string(end - start) + " beginbfrange\n";
    for (unsigned hi = start; hi < end; ++hi) {
      std::string lo, up;
      AppendHex16(lo, hi << 8);
      AppendHex16(up, (hi << 8) | 0xFF);
      s += "<" + lo + "> <" + up + "> <" + lo + ">\n";
    }
    s += "endbfrange\n";
  }
  s += "endcmap\nCMapName currentdict /CIDResource defineresource pop\nend\nend\n";
  return s;
}

std::string ContentOf(const Page& page) {
  std::string s;
  for (const Text& t : page.texts) {
    const char* font = t.font == Font::kHelvetica ? "/F1" : t.font == Font::kHelveticaBold ? "/F2" : "/F3";
    s += "BT ";
    s += font;
    s += " " + Num(t.size) + " Tf 1 0 0 1 " + Num(t.x) + " " + Num(t.y) + " Tm ";
    s += t.font == Font::kUnicode ? "<" + Utf16HexBody(t.text) + ">" : Literal(t.text);
    s += " Tj ET\n";
  }
  s += page.extraContent;
  return s;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // Reserves the next object number.
  int Reserve() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }
  void Put(int num, const std::string& body) {
    offsets_[static_cast<size_t>(num - 1)] = out_.size();
    out_ += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  void PutStream(int num, const std::string& dictExtra, const std::string& data) {
    Put(num, "<< /Length " + std::to_string(data.size()) + dictExtra + " >>\nstream\n" + data + "\nendstream");
  }
  size_t Count() const { return offsets_.size(); }
  size_t OffsetOf(int num) const { return offsets_[static_cast<size_t>(num - 1)]; }

 private:
  std::string& out_;
  std::vector<size_t> offsets_;
};

std::string XrefEntry(size_t offset, bool used) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010zu %05d %c \n", offset, used ? 0 : 65535, used ? 'n' : 'f');
  return buf;
}

std::string InfoDict(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string s = "<<";
  for (const auto& [key, value] : entries) s += " /" + key + " " + value;
  return s + " >>";
}

}  // namespace

std::string Literal(std::string_view text) {
  std::string s = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') s.push_back('\\');
    s.push_back(c);
  }
  return s + ")";
}

std::string Utf16Hex(std::string_view utf8Text) { return "<FEFF" + Utf16HexBody(utf8Text) + ">"; }

std::string Build(const Spec& spec) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  Writer w(out);
  int catalog = w.Reserve();
  int pages = w.Reserve();
  int helv = w.Reserve();
  int helvBold = w.Reserve();
  int uni = w.Reserve();
  int uniCid = w.Reserve();
  int uniMap = w.Reserve();
  std::vector<int> pageNums, contentNums;
  for (size_t i = 0; i < spec.pages.size(); ++i) {
    pageNums.push_back(w.Reserve());
    contentNums.push_back(w.Reserve());
  }
  int outlines = spec.outlineTitles.empty() ? 0 : w.Reserve();
  std::vector<int> items;
  for (size_t i = 0; i < spec.outlineTitles.size(); ++i) items.push_back(w.Reserve());
  std::vector<int> extras;
  for (size_t i = 0; i < spec.extraObjects.size(); ++i) extras.push_back(w.Reserve());
  std::vector<int> images;
  for (size_t i = 0; i < spec.images.size(); ++i) images.push_back(w.Reserve());
  int info = spec.info.empty() ? 0 : w.Reserve();
  int encrypt = spec.encrypt.empty() ? 0 : w.Reserve();

  std::string cat = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R";
  if (!spec.pageLabels.empty()) cat += " /PageLabels " + spec.pageLabels;
  if (outlines) cat += " /Outlines " + std::to_string(outlines) + " 0 R";
  w.Put(catalog, cat + " >>");

  std::string kids;
  for (int p : pageNums) kids += (kids.empty() ? "" : " ") + std::to_string(p) + " 0 R";
  std::string xobjects;
  for (size_t i = 0; i < images.size(); ++i) {
    xobjects += " /Im" + std::to_string(i) + " " + std::to_string(images[i]) + " 0 R";
  }
  if (!xobjects.empty()) xobjects = " /XObject <<" + xobjects + " >>";
  w.Put(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageNums.size()) + " /MediaBox " +
                   BoxText(spec.treeMediaBox.data()) + " /Resources << /Font << /F1 " + std::to_string(helv) +
                   " 0 R /F2 " + std::to_string(helvBold) + " 0 R /F3 " + std::to_string(uni) + " 0 R >>" +
                   xobjects + " >> >>");
  w.Put(helv, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  w.Put(helvBold, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  w.Put(uni, "<< /Type /Font /Subtype /Type0 /BaseFont /" + spec.unicodeFontName +
                 " /Encoding /Identity-H /DescendantFonts [" + std::to_string(uniCid) + " 0 R] /ToUnicode " +
                 std::to_string(uniMap) + " 0 R >>");
  w.Put(uniCid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + spec.unicodeFontName +
                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W [32 [500]]"
                    " /CIDToGIDMap /Identity >>");
  w.PutStream(uniMap, "", ToUnicodeCMap());

  for (size_t i = 0; i < spec.pages.size(); ++i) {
    const Page& p = spec.pages[i];
    std::string body =
        "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " + std::to_string(contentNums[i]) + " 0 R";
    if (p.mediaBox.size() == 4) body += " /MediaBox " + BoxText(p.mediaBox.data());
    if (p.rotate) body += " /Rotate " + std::to_string(p.rotate);
    w.Put(pageNums[i], body + " >>");
    w.PutStream(contentNums[i], "", ContentOf(p));
  }

  if (outlines) {
    w.Put(outlines, "<< /Type /Outlines /First " + std::to_string(items.front()) + " 0 R /Last " +
                        std::to_string(items.back()) + " 0 R /Count " + std::to_string(items.size()) + " >>");
    for (size_t i = 0; i < items.size(); ++i) {
      std::string body = "<< /Title " + spec.outlineTitles[i] + " /Parent " + std::to_string(outlines) + " 0 R";
      if (i > 0) body += " /Prev " + std::to_string(items[i - 1]) + " 0 R";
      if (i + 1 < items.size()) body += " /Next " + std::to_string(items[i + 1]) + " 0 R";
      if (!pageNums.empty()) body += " /Dest [" + std::to_string(pageNums.front()) + " 0 R /Fit]";
      w.Put(items[i], body + " >>");
    }
  }
  for (size_t i = 0; i < extras.size(); ++i) w.Put(extras[i], spec.extraObjects[i]);
  for (size_t i = 0; i < images.size(); ++i) w.PutStream(images[i], spec.images[i].dict, spec.images[i].data);
  if (info) w.Put(info, InfoDict(spec.info));
  if (encrypt) w.Put(encrypt, spec.encrypt);

  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(w.Count() + 1) + "\n" + XrefEntry(0, false);
  for (size_t n = 1; n <= w.Count(); ++n) out += XrefEntry(w.OffsetOf(static_cast<int>(n)), true);
  out += "trailer\n<< /Size " + std::to_string(w.Count() + 1) + " /Root " + std::to_string(catalog) + " 0 R";
  if (info) out += " /Info " + std::to_string(info) + " 0 R";
  if (encrypt) {
    out += " /Encrypt " + std::to_string(encrypt) +
           " 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
  }
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  if (!spec.updatedInfo.empty()) {
    int num = static_cast<int>(w.Count()) + 1;
    size_t at = out.size();
    out += std::to_string(num) + " 0 obj\n" + InfoDict(spec.updatedInfo) + "\nendobj\n";
    size_t xref2 = out.size();
    out += "xref\n0 1\n" + XrefEntry(0, false) + std::to_string(num) + " 1\n" + XrefEntry(at, true);
    out += "trailer\n<< /Size " + std::to_string(num + 1) + " /Root " + std::to_string(catalog) + " 0 R /Info " +
           std::to_string(num) + " 0 R /Prev " + std::to_string(xref) + " >>\nstartxref\n" + std::to_string(xref2) +
           "\n%%EOF\n";
  }
  return out;
}

Status Write(const std::filesystem::path& path, const Spec& spec) { return fileio::WriteFileAtomic(path, Build(spec)); }

}  // namespace tendra::pdf::testing
