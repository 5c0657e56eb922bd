// The parse cache's stored entries of the large analysis bids (100-page DOCX
// files, imported as the program imports them), decoded back into documents
// two ways in the same run: through ParseJson's tree (ParsedDocumentFromJson)
// and by DecodeParsedDocument, as the cache reads them. Prints the median
// milliseconds per document of each, by the thread's CPU time and by the wall
// clock, and their ratio.
//
// Usage: bench_parse_cache_decode [rounds]   (default 7)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/analysis_store.h"
#include "bench/common/large_bid.h"

namespace {

using namespace tendra;
using bench::Median;
using bench::ThreadCpuMs;

constexpr int kBids = 4;

[[noreturn]] void Die(const std::string& why) { bench::Die("bench_parse_cache_decode", why); }

std::vector<std::string> StoredEntries(storage::Database& db) {
  auto conn = db.AcquireRead();
  auto st = conn.Prepare("SELECT parsed_json FROM parse_cache ORDER BY doc_id");
  if (!st) Die(st.error().Text());
  std::vector<std::string> out;
  for (;;) {
    auto row = st->Step();
    if (!row) Die(row.error().Text());
    if (!*row) break;
    out.push_back(st->Text(0));
  }
  return out;
}

Result<parse::ParsedDocumentPtr> ThroughTree(const std::string& text) {
  auto j = ParseJson(text);
  if (!j) return Fail(j.error());
  return parse::ParsedDocumentFromJson(*j);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  bench::AnalysisStore store("bench_parse_cache_decode");
  const bench::LargeBidPools pools = bench::MakeLargeBidPools();
  std::vector<std::string> paths;
  for (int b = 0; b < kBids; ++b)
    paths.push_back(store.WriteDocx("bid_" + std::to_string(b) + ".docx", bench::LargeBidBody(b, pools)));
  store.Import(paths);
  const std::vector<std::string> entries = StoredEntries(*store.db);
  if (entries.empty()) Die("the import stored no parse-cache entry");
  size_t bytes = 0;
  for (const auto& e : entries) bytes += e.size();

  struct Way {
    const char* name;
    Result<parse::ParsedDocumentPtr> (*decode)(const std::string&);
    std::vector<double> cpu, wall;
  };
  Way ways[] = {
      {"through the tree", &ThroughTree, {}, {}},
      {"as the cache reads", [](const std::string& t) { return parse::DecodeParsedDocument(t); }, {}, {}},
  };
  for (int r = 0; r < rounds; ++r) {
    for (Way& w : ways) {
      const double cpu0 = ThreadCpuMs();
      const auto t0 = bench::SteadyClock::now();
      for (const auto& e : entries) {
        auto d = w.decode(e);
        if (!d) Die(d.error().Text());
      }
      const double n = static_cast<double>(entries.size());
      w.wall.push_back(bench::Ms(bench::SteadyClock::now() - t0) / n);
      w.cpu.push_back((ThreadCpuMs() - cpu0) / n);
    }
  }
  std::printf("entries %zu, %.1f KB each on average, %d rounds\n", entries.size(),
              static_cast<double>(bytes) / 1024.0 / static_cast<double>(entries.size()), rounds);
  for (const Way& w : ways)
    std::printf("%-20s %8.2f ms/document CPU  %8.2f ms/document wall\n", w.name, Median(w.cpu), Median(w.wall));
  std::printf("ratio (tree / as read) %.2fx CPU\n", Median(ways[0].cpu) / Median(ways[1].cpu));
  return 0;
}
