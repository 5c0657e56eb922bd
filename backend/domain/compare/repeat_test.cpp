// The same bid files analysed in fresh stores, their documents given ids in
// opposite orders, find the same passages: every pair's stored findings agree
// once each pair's sides are named by file. A rerun of a pair agrees as well.
// Real database, importer, parsers, normaliser and engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/similarity/sentence_blocks.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/infra/storage/repositories.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::compare {
namespace {

namespace fs = std::filesystem;

// Import and jobs must use the same project.
constexpr const char* kProject = "project-1";

// Nine fixed decimals let scores be compared as text: 0.1 + 0.2 and 0.3 both give "0.300000000",
// though the doubles differ. The size passed to snprintf cuts an overlong number short instead of
// overrunning the buffer.
std::string Fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9f", v);
  return buf;
}

// One stored passage written from the side of the file named first, whichever
// side of its pair that file is.
std::string Describe(const SegmentRecord& r, bool firstIsB) {
  // Puts the values of the first-named file in front. Both arguments must have one type, since the
  // two branches must yield the same pair type. The result holds copies.
  auto sides = [firstIsB](auto a, auto b) { return firstIsB ? std::make_pair(b, a) : std::make_pair(a, b); };
  const auto [ix, iy] = sides(r.SegAIndex, r.SegBIndex);
  const auto [tx, ty] = sides(r.TextA, r.TextB);
  // Start and end travel as one unit, so a swap exchanges whole ranges and never mixes ends of
  // different sides.
  const auto [cx, cy] = sides(std::make_pair(r.CleanStartA, r.CleanEndA), std::make_pair(r.CleanStartB, r.CleanEndB));
  const auto [lx, ly] = sides(std::make_pair(r.LocalStartA, r.LocalEndA), std::make_pair(r.LocalStartB, r.LocalEndB));
  auto span = [](std::pair<int, int> s) { return std::to_string(s.first) + "-" + std::to_string(s.second); };
  // Values that belong to a side go through the swap above; the others are written as stored. The
  // record's own ids stay out of the text, so two stores can agree.
  std::string out = r.MatchKind + "|" + std::to_string(ix) + "|" + std::to_string(iy) + "|" + r.EvidenceTier + "|" +
                    r.TierReason + "|" + Fixed(r.Score) + "|" + (r.ExcludedByTender ? "tender|" : "") + tx + "|" + ty +
                    "|" + span(cx) + "/" + span(cy) + "|" + span(lx) + "/" + span(ly) + "|" +
                    std::to_string(r.MaxAnchor) + "|" + Fixed(r.Coverage) + "|" + r.EvidenceScale;
  // Spans are appended in stored order without sorting, so a different order of the same spans
  // counts as a different passage.
  for (const similarity::DiffSpan& d : similarity::ParseDiffStructJSON(r.DiffStructJSON).items) {
    const auto [dx, dy] = sides(std::make_pair(d.StartA, d.EndA), std::make_pair(d.StartB, d.EndB));
    out += "|d" + span(dx) + "/" + span(dy);
  }
  for (const similarity::SentenceBlockFact& b : similarity::ParseSentenceBlocksJSON(r.SentenceBlocksJSON).items) {
    const auto [bx, by] = sides(std::make_pair(b.StartA, b.EndA), std::make_pair(b.StartB, b.EndB));
    out += "|s" + b.Tier + ":" + b.Reason + ":" + span(bx) + "/" + span(by);
  }
  return out;
}

// A pair's findings, keyed by its two file names in name order.
struct PairFindings {
  std::string figures;  // evidence score, flag, excluded count
  std::vector<std::string> passages;
  // Compares the passages element by element, so two equal sets match only because Analyse sorts
  // them first.
  bool operator==(const PairFindings&) const = default;
};
using Findings = std::map<std::pair<std::string, std::string>, PairFindings>;

class RepeatedAnalysisTest : public ::testing::Test {
 protected:
  // TearDown sets null again, so this source does not carry over into later tests.
  void SetUp() override { memguard::SetSource(memguard::NewUnknownSource()); }
  void TearDown() override { memguard::SetSource(nullptr); }

  // One analysis in a store of its own: the files imported in the order given,
  // the ids counting up with it, or down when reversed. rerun: every pair is
  // then rerun alone and the rerun's findings are returned.
  Findings Analyse(const std::vector<std::string>& files, const std::string& tender, bool reversed, bool rerun) {
    // Declared first and so destroyed last, after the database and everything else in this call
    // that uses files in the directory.
    fileio::TempDir tmp("repeat-test");
    auto db = storage::Open(tmp.Path() / "tendra.db");
    // ASSERT macros need a function returning void, so a failed open is recorded here and the call
    // then leaves by hand with empty findings.
    EXPECT_TRUE(db);
    if (!db) return {};
    auto repo = std::make_shared<storage::SQLiteCompareRepo>(*db);
    auto docs = std::make_shared<storage::SQLiteDocumentRepo>(*db);
    auto normCache = std::make_shared<cache::SQLiteNormalizedCache>(*db);
    // The registry is moved into the importer below, so the parsers have to be registered before
    // that.
    auto registry = parse::NewRegistry();
    registry->Register(std::make_shared<parse::docx::Parser>());
    registry->Register(std::make_shared<parse::doc::Parser>());
    registry->Register(std::make_shared<parse::pdf::Parser>());
    auto importer = std::make_shared<document::Importer>(docs, std::make_shared<cache::SQLiteParseCache>(*db),
                                                         normCache, std::move(registry), nullptr);
    // With three files the ids run doc-1, doc-2, doc-3, or doc-3, doc-2, doc-1 when reversed. Ids
    // compare as text, so these lists must stay below ten files for text order to match number
    // order. The lambda holds the counter by reference, so no id may be drawn after this call
    // returns.
    int next = reversed ? static_cast<int>(files.size()) : 1;
    importer->NewDocumentID = [&next, reversed] {
      const int n = reversed ? next-- : next++;
      return "doc-" + std::to_string(n);
    };
    std::vector<std::string> paths;
    for (const std::string& f : files) {
      const fs::path to = tmp.Path() / f;
      fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / f, to, fs::copy_options::overwrite_existing);
      paths.push_back(to.string());
    }
    // The import is followed by WaitIdle so that the importer's outstanding work is done before
    // the pipeline reads the documents. The error text is evaluated only when the expectation
    // fails.
    auto imported = importer->Import({}, kProject, paths);
    EXPECT_TRUE(imported) << imported.error().Text();
    importer->WaitIdle();
    std::map<std::string, std::string> names;
    for (const auto& d : imported.value_or(std::vector<document::Document>{})) names[d.ID] = d.FileName;
    // The map is keyed by id, so a repeated id or a missing document makes it smaller than the
    // file list.
    EXPECT_EQ(names.size(), files.size());

    auto norm = normalize::NewService();
    EXPECT_TRUE(norm);
    Pipeline pipe(storage::StorePipelineDeps(*db, repo, docs, importer, *norm, normCache,
                                             std::make_shared<storage::SQLiteMetadataRepo>(*db)));
    // Stores a pending job under a fresh id. The tender is looked up by file name because its id
    // depends on the numbering; a name that matches no file leaves the default config's tender as
    // it is.
    auto newJob = [&] {
      Job j;
      j.ID = NewUuid();
      j.ProjectID = kProject;
      j.Status = "pending";
      j.Config = DefaultConfig();
      for (const auto& [id, name] : names)
        if (name == tender) j.Config.TenderDocID = id;
      j.CreatedAt = timefmt::Now();
      EXPECT_TRUE(repo->CreateJob({}, j));
      return j;
    };
    // The full analysis runs even when rerun is set, since a rerun needs the id of a stored pair.
    Job job = newJob();
    auto ran = pipe.Run({}, job);
    EXPECT_TRUE(ran) << ran.error().Text();
    auto pairs = repo->ListPairsByJob({}, job.ID);
    EXPECT_TRUE(pairs);
    Findings out;
    for (const PairRecord& listed : pairs.value_or(std::vector<PairRecord>{})) {
      // Each rerun gets its own job but names the pair by the id listed from the first analysis.
      if (rerun) {
        Job again = newJob();
        auto s = pipe.RerunPair({}, again, listed.ID);
        EXPECT_TRUE(s) << s.error().Text();
      }
      // Read again from the store, because the listed record was fetched before any rerun.
      auto p = repo->GetPair({}, listed.ID);
      EXPECT_TRUE(p);
      if (!p) continue;
      // Sides follow ids, so reversing the ids swaps them. Reversed, the north bid is doc-3 and
      // the south bid doc-2: south becomes side A, its name sorts later, firstIsB is true, and the
      // key is still north, south.
      EXPECT_LT(p->DocAID, p->DocBID) << "side A is the smaller id";
      const std::string& a = names[p->DocAID];
      const std::string& b = names[p->DocBID];
      const bool firstIsB = b < a;
      // The entry is created before any passage is read, so a pair without passages still appears
      // in the findings.
      PairFindings& f = out[firstIsB ? std::make_pair(b, a) : std::make_pair(a, b)];
      f.figures = Fixed(p->EvidenceScore) + "|" + Fixed(p->OverallScore) + "|" + p->Flag + "|" +
                  std::to_string(p->ExcludedSegmentCount);
      auto segs = repo->ListSegmentsByPair({}, p->ID);
      EXPECT_TRUE(segs);
      for (const SegmentRecord& r : segs.value_or(std::vector<SegmentRecord>{}))
        f.passages.push_back(Describe(r, firstIsB));
      // OnlyIn and the equality of PairFindings both need sorted passages; the order in which the
      // store lists them must not matter.
      std::sort(f.passages.begin(), f.passages.end());
    }
    return out;
  }
};

// Comparing with an empty list, rather than testing for emptiness, makes a failure print the
// passages that differ.
const std::vector<std::string> kNone;

// The passages of a (sorted) that b (sorted) lacks.
std::vector<std::string> OnlyIn(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  // Repeats count: a passage found twice in a and once in b is returned once.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

int Passages(const Findings& f) {
  int n = 0;
  for (const auto& [names, pair] : f) n += static_cast<int>(pair.passages.size());
  return n;
}

// The first analysis, with ids in import order, is the baseline for each case.
TEST_F(RepeatedAnalysisTest, IdsInOppositeOrdersFindTheSamePassages) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string tender;
  } cases[] = {
      {"DOCX with a tender", {"bid_cert_north.docx", "bid_cert_south.docx", "tender_cert.docx"}, "tender_cert.docx"},
      {"DOC with a tender", {"bid_cert_north.doc", "bid_cert_south.doc", "tender_cert.docx"}, "tender_cert.docx"},
      {"PDF with a tender", {"bid_cert_north.pdf", "bid_cert_south.pdf", "tender_cert.docx"}, "tender_cert.docx"},
      {"formats mixed, no tender", {"bid_cert_north.docx", "bid_cert_south.pdf", "bid_road_edited.docx"}, ""},
  };
  for (const Case& c : cases) {
    const Findings first = Analyse(c.files, c.tender, false, false);
    ASSERT_FALSE(first.empty()) << c.name;
    // Without this check, analyses that found nothing would agree with each other and pass.
    EXPECT_GT(Passages(first), 0) << c.name;
    // The reversed run shows whether ids influence the result; the run in the same order shows
    // whether it varies by itself.
    for (const bool reversed : {true, false}) {
      const Findings again = Analyse(c.files, c.tender, reversed, false);
      // Equal sizes, together with finding each baseline key below, mean that both analyses hold
      // exactly the same pairs.
      EXPECT_EQ(again.size(), first.size()) << c.name;
      for (const auto& [names, pair] : first) {
        auto it = again.find(names);
        ASSERT_NE(it, again.end()) << c.name << ": " << names.first << " / " << names.second;
        EXPECT_EQ(it->second.figures, pair.figures) << c.name << ": " << names.first << " / " << names.second;
        // Checked in both directions, since a one-way difference would miss passages that only the
        // later analysis found.
        EXPECT_EQ(OnlyIn(pair.passages, it->second.passages), kNone)
            << c.name << ": " << names.first << " / " << names.second << ", first analysis only";
        EXPECT_EQ(OnlyIn(it->second.passages, pair.passages), kNone)
            << c.name << ": " << names.first << " / " << names.second << ", later analysis only";
      }
    }
  }
}

// Compares whole findings at once: the pairs, their figures and their sorted passages. The
// reversed round also covers a rerun whose sides are swapped against the analysis.
TEST_F(RepeatedAnalysisTest, APairRerunFindsWhatTheAnalysisFound) {
  const std::vector<std::string> files{"bid_cert_north.docx", "bid_cert_south.docx", "tender_cert.docx"};
  const Findings analysed = Analyse(files, "tender_cert.docx", false, false);
  for (const bool reversed : {false, true}) {
    const Findings rerun = Analyse(files, "tender_cert.docx", reversed, true);
    EXPECT_EQ(rerun, analysed) << (reversed ? "ids reversed" : "ids in import order");
  }
}

}  // namespace
}  // namespace tendra::compare
