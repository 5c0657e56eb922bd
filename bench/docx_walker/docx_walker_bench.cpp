// Walks a generated DOCX whose word/document.xml holds 50 MB of markup as a word
// processor writes it (paragraph and run properties, bookmarks, a TOC field with
// hyperlink and page-reference fields, tables, page breaks), streamed from the
// package. The baseline is one pass of the XML token reader (expat) over the same
// entry that only counts tokens. A second part of the same size holds markup with
// few text paragraphs. Each benchmark reports its peak resident memory
// above the level before it ran (the kernel's high-water mark is reset first),
// and the walk reports its time as a multiple of the baseline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/base/fileio.h"
#include "bench/docx_parse/bid_fixture.h"
#include "backend/domain/parse/docx/walker.h"
#include "backend/platform/zip/testing/zip_writer.h"
#include "backend/platform/zip/zip.h"

namespace {

namespace docx = tendra::parse::docx;
namespace zip = tendra::zip;
namespace xml = tendra::xml;

constexpr size_t kTargetBytes = 50u << 20;

// Resident-set figures of this process, in KiB, from /proc/self/status.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Resets the peak resident-set mark to the current level.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string Text(uint64_t& s, size_t runes) { return tendra::bench::GeneratedHanText(s, runes); }

std::string Run(const std::string& text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" w:hAnsi=\"Times New Roman\"/>"
         "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r>";
}

std::string Para(const std::string& inner, const std::string& style = "Normal") {
  return "<w:p w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00A1B2C3\"><w:pPr><w:pStyle w:val=\"" + style +
         "\"/><w:spacing w:before=\"0\" w:after=\"120\" w:line=\"360\" w:lineRule=\"auto\"/>"
         "<w:ind w:firstLineChars=\"200\" w:firstLine=\"480\"/><w:jc w:val=\"both\"/></w:pPr>" +
         inner + "</w:p>";
}

std::string Field(const std::string& instr, const std::string& result) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instr +
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + Run(result) +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// 50 MB of paragraphs without text (properties, bookmarks and empty runs), with a
// text paragraph every thousandth: the walk then keeps almost nothing.
std::string MarkupOnlyXml() {
  uint64_t s = 88172645463325252ull;
  std::string body;
  body.reserve(kTargetBytes + (1u << 20));
  for (int64_t n = 1; body.size() < kTargetBytes; ++n) {
    if (n % 1000 == 0) {
      body += Para(Run(Text(s, 40)));
    } else {
      body += Para("<w:bookmarkStart w:id=\"" + std::to_string(n) + "\" w:name=\"_Ref" + std::to_string(n) +
                   "\"/><w:r><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr></w:r><w:bookmarkEnd w:id=\"" +
                   std::to_string(n) + "\"/>");
    }
  }
  return zip::testing::DocumentXml(body);
}

std::string DocumentXml() {
  uint64_t s = 88172645463325252ull;
  std::string body;
  body.reserve(kTargetBytes + (1u << 20));
  // A TOC of 200 entries.
  body += Para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o \"1-3\" \\h \\z \\u "
               "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + Run("目录"));
  for (int i = 0; i < 200; ++i) {
    std::string toc = "_Toc" + std::to_string(100000 + i);
    body += Para(Field(" HYPERLINK \\l \"" + toc + "\" ", Text(s, 12)) + "<w:r><w:tab/></w:r>" +
                     Field(" PAGEREF " + toc + " \\h ", std::to_string(i + 3)),
                 "TOC1");
  }
  body += Para("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
  int chapter = 0;
  int64_t n = 0;
  while (body.size() < kTargetBytes) {
    ++n;
    if (n % 600 == 1) {
      std::string toc = "_Toc" + std::to_string(100000 + (chapter++ % 200));
      body += Para("<w:bookmarkStart w:id=\"" + std::to_string(n) + "\" w:name=\"" + toc +
                       "\"/><w:r><w:lastRenderedPageBreak/></w:r>" + Run(Text(s, 10)) + "<w:bookmarkEnd w:id=\"" +
                       std::to_string(n) + "\"/>",
                   "Heading1");
    } else if (n % 50 == 0) {
      body += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
              "<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
      for (int r = 0; r < 4; ++r) {
        body += "<w:tr>";
        for (int c = 0; c < 3; ++c) {
          body += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>" + Para(Run(Text(s, 6))) + "</w:tc>";
        }
        body += "</w:tr>";
      }
      body += "</w:tbl>";
    } else {
      std::string inner = Run(Text(s, 30)) + Run(Text(s, 25));
      if (n % 20 == 0) inner += "<w:r><w:lastRenderedPageBreak/></w:r>" + Run(Text(s, 20));
      body += Para(inner);
    }
  }
  return zip::testing::DocumentXml(body);
}

uint64_t TokenPass(const std::string& path);

// One generated package: its path, the size of its main part and the time of one
// token pass over it, measured once when it is made.
struct Input {
  std::string path;
  uint64_t xmlBytes = 0;
  double baselineSeconds = 0;
};

Input MakeInput(const std::filesystem::path& dir, const char* name, std::string xmlText) {
  Input in;
  in.path = (dir / name).string();
  in.xmlBytes = xmlText.size();
  if (!zip::testing::MakeDocx(in.path, {{"word/document.xml", std::move(xmlText)}})) std::abort();
  auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(TokenPass(in.path));
  in.baselineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return in;
}

struct Fixture {
  tendra::fileio::TempDir dir{"bench-docx-walker"};
  Input body;        // a bid's body
  Input markupOnly;  // the same amount of markup with few text paragraphs
};

xml::TokenReader OpenBody(const zip::Archive& archive) {
  auto stream = docx::openZipFile(archive, *archive.Find("word/document.xml"));
  return std::move(*stream);
}

uint64_t TokenPass(const std::string& path) {
  auto archive = zip::Archive::Open(path);
  xml::TokenReader reader = OpenBody(*archive);
  uint64_t tokens = 0;
  for (;;) {
    auto next = reader.Next();
    if (!next || *next == nullptr) break;
    ++tokens;
  }
  return tokens;
}

const Fixture& GetFixture() {
  static const Fixture* f = [] {
    auto* fx = new Fixture;
    fx->body = MakeInput(fx->dir.Path(), "body.docx", DocumentXml());
    fx->markupOnly = MakeInput(fx->dir.Path(), "markup.docx", MarkupOnlyXml());
    return fx;
  }();
  return *f;
}

void Report(benchmark::State& state, const Input& in, long rssBefore) {
  state.counters["xml_MB"] = static_cast<double>(in.xmlBytes) / (1 << 20);
  state.counters["peak_over_start_MB"] = static_cast<double>(StatusKiB("VmHWM") - rssBefore) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.xmlBytes));
}

void BM_TokenPass(benchmark::State& state) {
  const Input& in = GetFixture().body;
  ResetPeak();
  long before = StatusKiB("VmRSS");
  for (auto _ : state) benchmark::DoNotOptimize(TokenPass(in.path));
  Report(state, in, before);
}
BENCHMARK(BM_TokenPass)->Unit(benchmark::kMillisecond)->Iterations(3);

void Walk(benchmark::State& state, const Input& in) {
  ResetPeak();
  long before = StatusKiB("VmRSS");
  size_t blocks = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto archive = zip::Archive::Open(in.path);
    xml::TokenReader reader = OpenBody(*archive);
    auto walk = docx::parseWordXML(&reader, nullptr);
    if (!walk) {
      state.SkipWithError(walk.error().Text().c_str());
      return;
    }
    blocks = walk->blocks.size();
    benchmark::DoNotOptimize(walk);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, in, before);
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["x_token_pass"] = seconds / static_cast<double>(state.iterations()) / in.baselineSeconds;
}

// Runs first, before the bigger walk leaves freed heap behind that would hide its
// peak: memory follows the blocks kept, not the markup read.
void BM_WalkMarkupOnly(benchmark::State& state) { Walk(state, GetFixture().markupOnly); }
BENCHMARK(BM_WalkMarkupOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Walk(benchmark::State& state) { Walk(state, GetFixture().body); }
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole extraction: style catalog, walk, header and footer parts, printed
// page labels (which read the part whole).
void BM_ExtractFormattedDocument(benchmark::State& state) {
  const Input& in = GetFixture().body;
  ResetPeak();
  long before = StatusKiB("VmRSS");
  for (auto _ : state) {
    auto doc = docx::ExtractFormattedDocument(in.path);
    if (!doc) {
      state.SkipWithError(doc.error().Text().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc);
  }
  Report(state, in, before);
}
BENCHMARK(BM_ExtractFormattedDocument)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
