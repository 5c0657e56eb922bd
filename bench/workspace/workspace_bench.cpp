// The pair workspace of two generated bids (28 pages by default, the second a
// near copy of the first) written as DOCX files, imported, parsed and compared
// once, so the pair's result is stored. Then, in the same run: matchOnePair of
// the same two normalized documents (the baseline, once, as the analysis
// matches them) and GetPairWorkspace light and full (median of the rounds, after
// a warm-up round), with their ratios to the baseline.
//
// The generated bid is built from a small stock of phrases, so its match is
// close to its quadratic worst case: 250 pages take most of an hour and several
// GiB for the analysis and again for the baseline, so the default is 28 and
// `bench_workspace 3 250` runs the full size.
//
// Usage: bench_workspace [rounds] [pages]   (default 3 and 28)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/domain/compare/run_scoring.h"
#include "bench/common/analysis_store.h"
#include "bench/common/generated_bid.h"

namespace {

using namespace tendra;

using bench::Ms;
using bench::SteadyClock;

[[noreturn]] void Die(const std::string& why) { bench::Die("bench_workspace", why); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

std::string Run(const std::string& text) {
  return "<w:r><w:t xml:space=\"preserve\">" + Escaped(text) + "</w:t></w:r>";
}

// The bid's blocks as WordprocessingML: headings styled, each table's cells in
// a real table, a page break wherever the page changes.
std::string Body(const parse::ParsedDocument& bid) {
  std::string body;
  int page = 1;
  size_t i = 0;
  while (i < bid.Blocks.size()) {
    const parse::Block& b = bid.Blocks[i];
    const std::string brk = b.Page != page ? "<w:r><w:br w:type=\"page\"/></w:r>" : "";
    page = b.Page;
    if (b.Type == "table") {
      if (!brk.empty()) body += "<w:p>" + brk + "</w:p>";
      const std::string table = b.PathKey.substr(0, b.PathKey.find("/r/"));
      body += "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>";
      std::string row;
      std::string rowKey;
      for (; i < bid.Blocks.size() && bid.Blocks[i].Type == "table" &&
             bid.Blocks[i].PathKey.starts_with(table + "/r/");
           ++i) {
        const auto& cell = bid.Blocks[i];
        const std::string key = cell.PathKey.substr(0, cell.PathKey.find("/c/"));
        if (key != rowKey && !rowKey.empty()) {
          body += "<w:tr>" + row + "</w:tr>";
          row.clear();
        }
        rowKey = key;
        row += "<w:tc><w:p>" + Run(cell.Text) + "</w:p></w:tc>";
      }
      if (!row.empty()) body += "<w:tr>" + row + "</w:tr>";
      body += "</w:tbl>";
      continue;
    }
    const std::string style = b.Type == "heading" ? "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" : "";
    body += "<w:p>" + style + brk + Run(b.Text) + "</w:p>";
    ++i;
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int pages = argc > 2 ? std::max(3, std::atoi(argv[2])) : 28;
  bench::AnalysisStore store("bench_workspace");
  const parse::ParsedDocument bidA = bench::MakeBid(pages);
  const parse::ParsedDocument bidB = bench::NearCopy(bidA, 20261226);
  store.Import({store.WriteDocx("bid_a.docx", Body(bidA)), store.WriteDocx("bid_b.docx", Body(bidB))});
  auto pipeline = std::make_shared<compare::Pipeline>(store.PipelineDeps());
  const compare::Job job = store.RunJob(*pipeline);
  auto pairs = store.repo->ListPairsByJob({}, job.ID);
  if (!pairs || pairs->size() != 1) Die("the analysis stored no pair");
  const compare::PairRecord pair = pairs->front();
  auto svc = store.Service(pipeline);

  // The baseline: the two documents exactly as the analysis read them.
  similarity::DocumentMap documents;
  fingerprint::FingerprintMap fps;
  auto fpService = fingerprint::NewService(fingerprint::kApplicationMinHashSize);
  for (const std::string& id : {pair.DocAID, pair.DocBID}) {
    auto doc = svc->Preparation().loadNormalizedForResultRead({}, id, {}, app::resolveResultReadExclusion(&job));
    if (!doc) Die(doc.error().Text());
    auto fp = fpService->Compute({}, doc->get());
    if (!fp) Die(fp.error().Text());
    documents[id] = *doc;
    fps[id] = *fp;
  }
  const similarity::Service similarity;
  const auto matchStart = SteadyClock::now();
  auto matched = similarity::matchOnePair(similarity, std::stop_token{}, pair.DocAID, pair.DocBID, documents, &fps, 0,
                                          compare::jobMatchOptions(job.Config));
  const double matchMs = Ms(SteadyClock::now() - matchStart);
  if (!matched) Die("matchOnePair gave no result");

  std::vector<double> light, full;
  size_t matches = 0, paragraphs = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    auto t0 = SteadyClock::now();
    auto l = svc->Workspace().GetPairWorkspace(pair.ID, true);
    const double lightMs = Ms(SteadyClock::now() - t0);
    if (!l) Die(l.error().Text());
    t0 = SteadyClock::now();
    auto f = svc->Workspace().GetPairWorkspace(pair.ID, false);
    const double fullMs = Ms(SteadyClock::now() - t0);
    if (!f) Die(f.error().Text());
    matches = f->Matches.size();
    paragraphs = f->ParagraphsA.size() + f->ParagraphsB.size();
    if (round == 0) continue;
    light.push_back(lightMs);
    full.push_back(fullMs);
  }
  app::WaitImageLocateIdle();
  std::printf("pages %d, paragraphs %zu, display matches %zu, rounds %d\n", pages, paragraphs, matches, rounds);
  std::printf("%-18s %10.1f ms  (baseline)\n", "matchOnePair", matchMs);
  std::printf("%-18s %10.1f ms  %6.3fx matchOnePair\n", "workspace light", Median(light), Median(light) / matchMs);
  std::printf("%-18s %10.1f ms  %6.3fx matchOnePair\n", "workspace full", Median(full), Median(full) / matchMs);
  return 0;
}
