// CloneParseDocument copies field by field; these tests hold it to the copy a
// round trip through the stored JSON form gives (kept below as the reference),
// over the real documents and over random trees, including what the JSON does
// not show: dropped runes, the node map, sign of zero, and that no reference is
// shared with the source or within the copy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/paths.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/parse/registry.h"

namespace tendra::parse {
namespace {

namespace fs = std::filesystem;

// The reference: the copy as the stored form gives it back.
ParseDocumentPtr JsonRoundTripClone(const ParseDocument* tree) {
  if (tree == nullptr) return nullptr;
  auto copy = ParseDocumentFromJson(ToJson(*tree));
  if (!copy || !*copy) return nullptr;
  (*copy)->RebuildNodeMap();
  return *copy;
}

// Every node in the order RebuildNodeMap visits them (absent nodes included as
// nullptr), so two trees of one shape can be compared position by position.
void Walk(const std::vector<ParseNodePtr>& nodes, std::vector<const ParseNode*>& out) {
  for (const auto& n : nodes) {
    out.push_back(n.get());
    if (!n) continue;
    Walk(n->Children, out);
    if (n->Table)
      for (const auto& row : n->Table->Rows)
        for (const auto& cell : row) Walk(cell.Children, out);
  }
}

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Compares the direct copy with the reference beyond their JSON: the bits of
// every float, the dropped runes, the node map (same ids, each pointing at the
// node in the same place of its own tree) and that no node, table or image is
// shared with the source or appears twice in the copy.
void ExpectSameBeyondJson(const ParseDocument& source, const ParseDocument& got, const ParseDocument& want) {
  std::vector<const ParseNode*> g, w, s;
  Walk(got.Nodes, g);
  Walk(want.Nodes, w);
  Walk(source.Nodes, s);
  ASSERT_EQ(g.size(), w.size());
  std::set<const void*> sourceRefs;
  for (const ParseNode* n : s) {
    if (!n) continue;
    sourceRefs.insert(n);
    if (n->Table) sourceRefs.insert(n->Table.get());
    if (n->Image) sourceRefs.insert(n->Image.get());
    for (const auto& it : n->InlineItems)
      if (it.Image) sourceRefs.insert(it.Image.get());
  }
  for (const auto& [k, v] : source.Images)
    if (v) sourceRefs.insert(v.get());

  std::set<const void*> seen;
  auto fresh = [&](const void* p) {
    EXPECT_EQ(sourceRefs.count(p), 0u) << "shared with the source";
    EXPECT_TRUE(seen.insert(p).second) << "shared within the copy";
  };
  std::map<const ParseNode*, size_t> gPos, wPos;
  for (size_t i = 0; i < g.size(); ++i) {
    ASSERT_EQ(g[i] == nullptr, w[i] == nullptr) << "node " << i;
    if (!g[i]) continue;
    gPos[g[i]] = i;
    wPos[w[i]] = i;
    fresh(g[i]);
    EXPECT_TRUE(g[i]->OriginRunes.empty());
    EXPECT_EQ(Bits(g[i]->Style.PosXPt), Bits(w[i]->Style.PosXPt)) << "node " << i;
    EXPECT_EQ(Bits(g[i]->Style.PosYPt), Bits(w[i]->Style.PosYPt)) << "node " << i;
    if (g[i]->Table) fresh(g[i]->Table.get());
    if (g[i]->Image) fresh(g[i]->Image.get());
    for (const auto& it : g[i]->InlineItems)
      if (it.Image) fresh(it.Image.get());
  }
  for (const auto& [k, v] : got.Images)
    if (v) fresh(v.get());

  ASSERT_EQ(got.NodeMap.size(), want.NodeMap.size());
  for (auto gi = got.NodeMap.begin(), wi = want.NodeMap.begin(); gi != got.NodeMap.end(); ++gi, ++wi) {
    EXPECT_EQ(gi->first, wi->first);
    ASSERT_TRUE(gPos.count(gi->second.get())) << "node map entry outside the copy: " << gi->first;
    EXPECT_EQ(gPos[gi->second.get()], wPos[wi->second.get()]) << gi->first;
  }
}

void ExpectCloneMatchesRoundTrip(const ParseDocument& tree, const std::string& what) {
  SCOPED_TRACE(what);
  auto got = CloneParseDocument(&tree);
  auto want = JsonRoundTripClone(&tree);
  ASSERT_EQ(got == nullptr, want == nullptr);
  if (!got) return;
  EXPECT_EQ(DumpJson(ToJson(*got)), DumpJson(ToJson(*want)));
  ExpectSameBeyondJson(tree, *got, *want);
}

// ---- the real documents ----------------------------------------------------------

TEST(CloneParseDocumentTest, MatchesRoundTripOnRealDocuments) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  std::vector<std::unique_ptr<env::ScopedEnv>> envs;
  for (const char* name : {"VARNEL_OCR_ENGINE", "VARNEL_OCR_HOME", "VARNEL_TESSERACT", "VARNEL_TESSERACT_BIN",
                           "VARNEL_PDF_HL_DIAG", "VARNEL_HANDTEST"})
    envs.push_back(std::make_unique<env::ScopedEnv>(name, std::nullopt));
  envs.push_back(std::make_unique<env::ScopedEnv>("XDG_CONFIG_HOME", (tmp.Path() / "cfg").string()));
  envs.push_back(std::make_unique<env::ScopedEnv>("TMPDIR", tmp.Path().string()));
  ASSERT_TRUE(fileio::MkdirAll(tmp.Path() / "prog"));
  paths::SetProgramDirOverride(tmp.Path() / "prog");

  auto reg = NewRegistry();
  reg->Register(std::make_shared<docx::Parser>());
  reg->Register(std::make_shared<doc::Parser>());
  reg->Register(std::make_shared<pdf::Parser>());

  int trees = 0;
  // Both engines of each format, as the program may be switched to either.
  for (auto [docxEngine, pdfEngine] : {std::pair{"quenbar", "folioscan"}, std::pair{"xml", "rastovelle"}}) {
    env::ScopedEnv d(docx::kEngineEnv, std::string(docxEngine));
    env::ScopedEnv p(pdf::kEngineEnv, std::string(pdfEngine));
    for (const auto& entry : fs::directory_iterator(TEST_DOCUMENTS_DIR)) {
      if (!entry.is_regular_file()) continue;
      auto parsed = reg->Parse({}, entry.path().string());
      if (!parsed) continue;  // files a parser refuses have no tree to copy
      const std::string name = entry.path().filename().string() + " (" + docxEngine + "/" + pdfEngine + ")";
      if ((*parsed)->Tree) {
        ExpectCloneMatchesRoundTrip(*(*parsed)->Tree, name + " tree");
        ++trees;
      }
      if ((*parsed)->EngineTree) {
        ExpectCloneMatchesRoundTrip(*(*parsed)->EngineTree, name + " engine tree");
        ++trees;
      }
    }
  }
  paths::SetProgramDirOverride(std::nullopt);
  EXPECT_GT(trees, 10);
}

// ---- random trees ------------------------------------------------------------------

class RandomTree {
 public:
  explicit RandomTree(uint32_t seed) : rng_(seed) {}

  ParseDocumentPtr Build() {
    auto d = std::make_shared<ParseDocument>();
    d->DocHash = Str();
    d->ParserVersion = Str();
    d->MergeVersion = Str();
    int n = Below(6);
    for (int i = 0; i < n; ++i) d->Nodes.push_back(Node(0));
    for (int i = Below(3); i > 0; --i) {
      auto a = Chance(5) ? nullptr : std::make_shared<ImageAsset>(ImageAsset{Str(), Str(), Str(), Int()});
      d->Images[Str()] = a;
    }
    for (int i = Below(3); i > 0; --i) d->Sections.push_back({Str(), Int(), Int()});
    for (int i = Below(3); i > 0; --i) d->Outline.push_back({Str(), Str(), Int()});
    for (int i = Below(3); i > 0; --i) {
      TOCInfo t{Str(), Str(), {}};
      for (int k = Below(3); k > 0; --k) t.Entries.push_back({Str(), Str(), Int(), Str()});
      d->TOCInfos.push_back(std::move(t));
    }
    for (int i = Below(3); i > 0; --i) d->Warnings.push_back(Str());
    d->StructureCapability = Str();
    d->StructurePassVersion = Str();
    // A node map that is stale on purpose: the copy must rebuild it, not copy it.
    if (!d->Nodes.empty() && d->Nodes[0]) d->NodeMap["stale"] = d->Nodes[0];
    return d;
  }

 private:
  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Chance(int oneIn) { return Below(oneIn) == 0; }

  // Ids come from a small set so that duplicates and empty ids occur.
  std::string Str() {
    static const char* const kTexts[] = {"", "p/1", "p/2", "t/0/1/1", "第一章 总则", "a\tb ", "\xff\xfe", "x"};
    return kTexts[Below(8)];
  }
  int64_t Int() {
    static const int64_t kInts[] = {0, 1, -1, 7, std::numeric_limits<int64_t>::max(),
                                    std::numeric_limits<int64_t>::min()};
    return kInts[Below(6)];
  }
  double Float() {
    static const double kFloats[] = {0.0, -0.0, 1.0, -3.0, 12.5, 1e300, -1e-300, 9007199254740993.0,
                                     std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN()};
    return kFloats[Below(10)];
  }
  std::vector<std::string> Strs() {
    std::vector<std::string> v;
    for (int i = Below(3); i > 0; --i) v.push_back(Str());
    return v;
  }
  std::shared_ptr<ImageData> Image() {
    if (!Chance(3)) return nullptr;
    // Now and then the same image in two places: the copy must part them.
    if (lastImage_ && Chance(2)) return lastImage_;
    lastImage_ = std::make_shared<ImageData>(
        ImageData{Str(), Str(), Int(), Int(), Str(), Chance(2), Str(), Str(), Int()});
    return lastImage_;
  }

  ParseNodePtr Node(int level) {
    if (Chance(12)) return nullptr;
    if (lastNode_ && Chance(15)) return lastNode_;  // a node held in two places
    auto n = std::make_shared<ParseNode>();
    n->ParseNodeID = Str();
    n->NodeType = Chance(3) ? kNodeTable : Str();
    n->ParentID = Str();
    n->Depth = Int();
    n->OriginRunes = Chance(2) ? U"原文" : U"";
    n->Text = Str();
    for (int i = Below(3); i > 0; --i) n->InlineItems.push_back({Str(), Str(), Image(), Int(), Chance(2)});
    StyleAnnotation& s = n->Style;
    s.PStyle = Str();
    s.OutlineLvl = Int();
    s.NumID = Int();
    s.NumILvl = Int();
    s.IndentLeft = Int();
    s.IndentFirst = Int();
    s.FontSize = Int();
    s.Bold = Chance(2);
    s.Italic = Chance(2);
    s.PageBreakBefore = Chance(2);
    s.TextAlign = Str();
    s.FontFamily = Str();
    s.TOCEntry = Chance(2);
    s.TOCTargetAnchor = Str();
    s.TOCPageToken = Str();
    s.TOCDotLeader = Chance(2);
    s.BookmarkNames = Strs();
    s.ListMarker = Str();
    s.PosXPt = Float();
    s.PosYPt = Float();
    n->IsEmpty = Chance(2);
    n->IsTOC = Chance(2);
    n->TOCLevel = Int();
    n->HeadingLevel = Int();
    n->HeadingConfidence = Str();
    n->IsFloating = Chance(2);
    n->HeadingState = Str();
    n->TOCState = Str();
    n->TableState = Str();
    n->HardBreak = Str();
    n->Image = Image();
    n->PageHint = Int();
    n->PageLabel = Str();
    if (level < 4) {
      for (int i = Below(3); i > 0; --i) n->Children.push_back(Node(level + 1));
      if (Chance(3)) {
        auto t = std::make_shared<TableData>();
        for (int r = Below(3); r > 0; --r) {
          std::vector<TableCell> row;
          for (int c = Below(3); c > 0; --c) {
            TableCell cell{Str(), Int(), Int(), Chance(2), {}, Int(), Int()};
            for (int k = Below(3); k > 0; --k) cell.Children.push_back(Node(level + 1));
            row.push_back(std::move(cell));
          }
          t->Rows.push_back(std::move(row));
        }
        t->ColCount = Int();
        for (int k = Below(3); k > 0; --k) t->ColWidths.push_back(Int());
        t->HasBorder = Chance(2);
        t->TableOrd = Int();
        n->Table = t;
      }
    }
    lastNode_ = n;
    return n;
  }

  std::mt19937 rng_;
  std::shared_ptr<ImageData> lastImage_;
  ParseNodePtr lastNode_;
};

TEST(CloneParseDocumentTest, MatchesRoundTripOnRandomTrees) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    auto tree = RandomTree(seed).Build();
    ExpectCloneMatchesRoundTrip(*tree, "seed " + std::to_string(seed));
  }
}

// ---- the depth limit -----------------------------------------------------------------

// A chain of nodes, each below the last as a child or as a table-cell paragraph;
// an absent node may end it.
ParseDocumentPtr Chain(int nodes, bool viaTables, bool nullTail) {
  auto d = std::make_shared<ParseDocument>();
  auto top = std::make_shared<ParseNode>();
  top->ParseNodeID = "n0";
  d->Nodes.push_back(top);
  ParseNodePtr last = top;
  auto attach = [&](ParseNodePtr child) {
    if (viaTables) {
      last->NodeType = kNodeTable;
      last->Table = std::make_shared<TableData>();
      last->Table->Rows.push_back({TableCell{}});
      last->Table->Rows[0][0].Children.push_back(child);
    } else {
      last->Children.push_back(child);
    }
  };
  for (int i = 1; i < nodes; ++i) {
    auto n = std::make_shared<ParseNode>();
    n->ParseNodeID = "n" + std::to_string(i);
    attach(n);
    last = n;
  }
  if (nullTail) attach(nullptr);
  return d;
}

TEST(CloneParseDocumentTest, DepthLimitAsTheStoredForm) {
  struct Case {
    int nodes;
    bool viaTables;
    bool nullTail;
    bool clones;
  };
  // Top-level nodes count 1, a child one more, a table-cell paragraph two more.
  const Case cases[] = {
      {200, false, false, true}, {201, false, false, false}, {200, false, true, true},
      {100, true, false, true},  {101, true, false, false},  {100, true, true, true},
  };
  for (const Case& c : cases) {
    auto tree = Chain(c.nodes, c.viaTables, c.nullTail);
    const std::string what = std::to_string(c.nodes) + (c.viaTables ? " via tables" : " via children") +
                             (c.nullTail ? " + absent tail" : "");
    EXPECT_EQ(CloneParseDocument(tree.get()) != nullptr, c.clones) << what;
    ExpectCloneMatchesRoundTrip(*tree, what);
  }
}

// Far deeper than the limit (deep enough to exhaust the stack of a copy that
// recursed all the way down): no copy, no crash.
TEST(CloneParseDocumentTest, HostileDepthGivesNoCopy) {
  auto tree = Chain(200000, false, false);
  EXPECT_EQ(CloneParseDocument(tree.get()), nullptr);
  // Released bottom-up so the shared_ptr chain does not recurse in its destructor.
  std::vector<ParseNodePtr> hold;
  for (ParseNodePtr n = tree->Nodes[0]; n;) {
    hold.push_back(n);
    ParseNodePtr next = n->Children.empty() ? nullptr : n->Children[0];
    n->Children.clear();
    n = next;
  }
  tree.reset();
  while (!hold.empty()) hold.pop_back();
}

}  // namespace
}  // namespace tendra::parse
