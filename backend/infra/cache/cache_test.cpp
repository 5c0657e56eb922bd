/*
 * Tests the three caches against real storage: the parse and normalized caches on a fresh SQLite
 * database, the sidecar cache on files in a temporary folder. A lookup has three outcomes that the
 * tests keep apart: an error, a success holding null for a miss, and a success holding the entry.
 * Entries are written through Put, then read back, replaced and deleted; damaged ones are planted
 * directly in the table or file, since Put would not produce them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "backend/base/fileio.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/cache/sidecar_cache.h"
#include "backend/infra/storage/migrate.h"

namespace tendra::cache {
namespace {

// Gives each test its own folder and database. The folder is declared before the database pointer,
// so at teardown the fixture lets go of the database first and the folder is removed after it.
class CacheTest : public testing::Test {
 protected:
  void SetUp() override {
    auto db = storage::Open(tmp_.Path() / "tendra.db");
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
  }
  // Runs a statement with one text parameter; SQLite numbers parameters from 1.
  void Exec(const std::string& sql, const std::string& a) {
    auto conn = db_->Acquire();
    auto st = conn.Prepare(sql);
    ASSERT_TRUE(st);
    st->Bind(1, a);
    ASSERT_TRUE(st->Run());
  }
  // The table name is joined into the statement because SQL parameters can stand for values but
  // not for identifiers.
  int64_t Count(const char* table) {
    auto conn = db_->Acquire();
    auto st = conn.Prepare(std::string("SELECT COUNT(*) FROM ") + table);
    EXPECT_TRUE(st && *st->Step());
    return st->Int64(0);
  }
  fileio::TempDir tmp_{"cache-test"};
  std::shared_ptr<storage::Database> db_;
};

// Null after a failed expectation, so callers assert on the result before they use it.
parse::ParsedDocumentPtr RealDocx() {
  auto doc = parse::docx::Parser{}.Parse({}, TEST_DOCUMENTS_DIR "/bid_road_original.docx");
  EXPECT_TRUE(doc) << doc.error().Text();
  return doc ? *doc : nullptr;
}

TEST_F(CacheTest, ParseCacheKeysByDocumentAndContent) {
  SQLiteParseCache cache(db_);
  auto doc = RealDocx();
  ASSERT_TRUE(doc);
  ASSERT_TRUE(cache.Put({}, "doc-a", "hash-1", *doc));

  // Another content hash for the same document: nothing, and no error.
  auto miss = cache.Get({}, "doc-a", "hash-2");
  ASSERT_TRUE(miss);
  EXPECT_EQ(*miss, nullptr);

  // The entry reads back with its blocks rebuilt from the tree: none was stored.
  {
    // The block ends the statement and the connection before the cache is used again.
    auto conn = db_->Acquire();
    auto st = conn.Prepare("SELECT parsed_json, parser_name, parse_version FROM parse_cache WHERE doc_id = 'doc-a'");
    ASSERT_TRUE(st && *st->Step());
    // The tree holds what is needed to rebuild the blocks, so they are stored as null. The lookup
    // below must return as many blocks as flattening the tree gives.
    EXPECT_NE(st->Text(0).find("\"blocks\":null"), std::string::npos);
    EXPECT_EQ(st->Text(1), doc->ParserName);
    EXPECT_EQ(st->Int64(2), doc->ParseVersion);
  }
  auto hit = cache.Get({}, "doc-a", "hash-1");
  ASSERT_TRUE(hit && *hit);
  EXPECT_EQ((*hit)->ParserName, doc->ParserName);
  EXPECT_FALSE((*hit)->Blocks.empty());
  EXPECT_EQ((*hit)->Blocks.size(), parse::flattenParseDocument((*hit)->Tree.get()).size());

  // By content: the most recently stored entry of any document.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // Both documents now have an entry under hash-1, and the warning tells them apart. The short
  // pause before this keeps the two store times from falling together, which would leave "most
  // recent" undecided.
  parse::ParsedDocument other = *doc;
  other.Warnings = {"stored second"};
  ASSERT_TRUE(cache.Put({}, "doc-b", "hash-1", other));
  auto byContent = cache.GetByContentHash({}, "hash-1");
  ASSERT_TRUE(byContent && *byContent);
  EXPECT_EQ((*byContent)->Warnings, std::vector<std::string>{"stored second"});
  EXPECT_EQ(*cache.GetByContentHash({}, ""), nullptr);
  EXPECT_EQ(*cache.GetByContentHash({}, "hash-9"), nullptr);

  // Put replaces the document's entry; Delete removes it.
  ASSERT_TRUE(cache.Put({}, "doc-a", "hash-3", *doc));
  EXPECT_EQ(*cache.Get({}, "doc-a", "hash-1"), nullptr);
  // Two rows remain: doc-a, now under hash-3, and doc-b. A key made of document and hash together
  // would have left three.
  EXPECT_EQ(Count("parse_cache"), 2);
  ASSERT_TRUE(cache.Delete({}, "doc-a"));
  EXPECT_EQ(Count("parse_cache"), 1);
}

// Without a tree there is nothing to rebuild the blocks from, so they must be stored themselves
// and come back with text and page. Pages count from 1, block indexes from 0.
TEST_F(CacheTest, ADocumentWithoutATreeKeepsItsBlocks) {
  SQLiteParseCache cache(db_);
  parse::ParsedDocument scan;
  scan.ParserName = "pdf-ocr-tesseract";
  scan.ParseVersion = 1;
  scan.PlainText = "第一页\n\n第二页";
  for (int page : {1, 2}) {
    parse::Block b;
    b.BlockID = parse::BlockIDFor(page - 1);
    b.Type = parse::kBlockParagraph;
    b.Text = page == 1 ? "第一页" : "第二页";
    b.Page = page;
    b.Index = page - 1;
    scan.Blocks.push_back(b);
  }
  ASSERT_TRUE(cache.Put({}, "scan", "h", scan));
  auto back = cache.Get({}, "scan", "h");
  ASSERT_TRUE(back && *back);
  ASSERT_EQ((*back)->Blocks.size(), 2u);
  EXPECT_EQ((*back)->Blocks[1].Text, "第二页");
  EXPECT_EQ((*back)->Blocks[1].Page, 2);
}

TEST_F(CacheTest, DamagedEntriesAndCancelledTokensFail) {
  SQLiteParseCache parseCache(db_);
  SQLiteNormalizedCache normCache(db_);
  // Written past Put to plant two kinds of damage: well-formed JSON with a number where a text
  // belongs, and text that is not JSON. The keys match the lookups below, so the rows are found
  // and the failure comes from decoding.
  Exec("INSERT INTO parse_cache VALUES (?, 'h', 'p', 1, '{\"plainText\": 7}', 1)", "doc-x");
  Exec("INSERT INTO normalized_cache VALUES (?, 'v1', 'not json', 1)", "doc-x");
  auto p = parseCache.Get({}, "doc-x", "h");
  ASSERT_FALSE(p);
  // rfind with start 0 can match just at the beginning, so a result of 0 means the message starts
  // with this prefix.
  EXPECT_EQ(p.error().Text().rfind("unmarshal parse cache: ", 0), 0u) << p.error().Text();
  auto n = normCache.Get({}, "doc-x", "v1");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Text().rfind("unmarshal normalized cache: ", 0), 0u) << n.error().Text();
  EXPECT_FALSE(parseCache.GetByContentHash({}, "h"));

  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(parseCache.Get(stop.get_token(), "doc-x", "h"));
  EXPECT_FALSE(normCache.Put(stop.get_token(), "doc-x", "v2", nullptr));
  // A null document is an error here, whereas the sidecar cache accepts a null manifest and writes
  // nothing.
  auto missing = normCache.Put({}, "doc-x", "v2", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("marshal normalized cache: ", 0), 0u);
}

TEST_F(CacheTest, NormalizedCacheKeepsOneEntryPerDocument) {
  SQLiteNormalizedCache cache(db_);
  normalize::NormalizedDocument doc;
  doc.DocID = "doc-a";
  doc.FullText = "第一章 总则";
  doc.SourceFormat = "docx";
  ASSERT_TRUE(cache.Put({}, "doc-a", "version-A", &doc));
  doc.FullText = "第二版";
  ASSERT_TRUE(cache.Put({}, "doc-a", "version-B", &doc));
  // The second Put under another version took the place of the first, so the old version is a miss
  // and the table keeps one row.
  EXPECT_EQ(*cache.Get({}, "doc-a", "version-A"), nullptr);
  auto b = cache.Get({}, "doc-a", "version-B");
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->FullText, "第二版");
  EXPECT_EQ((*b)->SourceFormat, "docx");
  EXPECT_EQ(Count("normalized_cache"), 1);

  // A second document under the same version shows that Delete goes by document id. doc-a is then
  // stored again so that DeleteAll has two rows to remove.
  ASSERT_TRUE(cache.Put({}, "ref-1", "version-B", &doc));
  ASSERT_TRUE(cache.Delete({}, "doc-a"));
  EXPECT_EQ(Count("normalized_cache"), 1);
  ASSERT_TRUE(cache.Put({}, "doc-a", "version-B", &doc));
  ASSERT_TRUE(cache.DeleteAll({}));
  EXPECT_EQ(Count("normalized_cache"), 0);
}

// The cache takes its folder from tmp_, which must stay declared first because members are
// initialised in declaration order.
class SidecarCacheTest : public testing::Test {
 protected:
  fileio::TempDir tmp_{"sidecar-test"};
  PreviewSidecarCache cache_{tmp_.Path()};
};

// The text mixes Han characters with <, > and &, which JSON writers may escape, so the later
// comparison for equality also covers escaping.
preview::SidecarManifest Manifest() {
  parse::Block b;
  b.Text = "第一章 <投标函> & 附录";
  b.Page = 3;
  return preview::BuildSidecarFromBlockPages({b}, "docx-breaks");
}

TEST_F(SidecarCacheTest, NamesByDocumentAndHashKey) {
  // 64 characters, of which the file name keeps the first 16. Shorter hashes are kept whole after
  // blanks are trimmed from both ends, and one that is blank throughout becomes "unknown".
  const std::string hash(64, 'a');
  struct Case {
    std::string hash;
    std::string name;
  } cases[] = {
      {hash, "doc-1_aaaaaaaaaaaaaaaa.json"},
      {"  abc  ", "doc-1_abc.json"},
      {"", "doc-1_unknown.json"},
      {" \t ", "doc-1_unknown.json"},
  };
  for (const auto& c : cases) {
    auto p = cache_.cachePath("doc-1", c.hash);
    ASSERT_TRUE(p) << p.error().Text();
    EXPECT_EQ(*p, tmp_.Path() / "preview_sidecar" / c.name);
  }
  // Asking for a path also creates the folder, so callers can write to the path at once.
  EXPECT_TRUE(std::filesystem::is_directory(tmp_.Path() / "preview_sidecar"));
  // A document id or hash with parent-folder steps gets an error, not a path.
  EXPECT_FALSE(cache_.cachePath("../../etc/x", hash));
  EXPECT_FALSE(cache_.cachePath("doc-1", "ab/../../x"));

  // A folder that cannot be made.
  ASSERT_TRUE(fileio::WriteFileAtomic(tmp_.Path() / "file", "x"));
  // The cache root is a regular file here, so no folder can be created below it.
  auto bad = PreviewSidecarCache(tmp_.Path() / "file").cachePath("doc-1", hash);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text().rfind("create sidecar cache dir: ", 0), 0u);
}

TEST_F(SidecarCacheTest, StoresReadsAndReplacesWholeFiles) {
  // The two hashes differ within their first 16 characters, the part that reaches the file name.
  // Hashes that differ later on would share one file.
  const std::string hash1 = std::string(16, '1') + std::string(48, 'f');
  const std::string hash2 = std::string(16, '2') + std::string(48, 'f');
  auto none = cache_.Get({}, "doc-1", hash1);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ASSERT_TRUE(cache_.Put({}, "doc-1", hash1, nullptr));  // nothing written
  EXPECT_FALSE(std::filesystem::exists(*cache_.cachePath("doc-1", hash1)));

  const preview::SidecarManifest m = Manifest();
  ASSERT_TRUE(cache_.Put({}, "doc-1", hash1, &m));
  const auto path1 = *cache_.cachePath("doc-1", hash1);
  struct stat st {};
  ASSERT_EQ(::stat(path1.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may write, others may
  // read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto text = fileio::ReadFile(path1);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("{\n  \"version\": 2,\n  \"sourceDocx\": \"\",", 0), 0u) << *text;
  auto back = cache_.Get({}, "doc-1", hash1);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, m);

  // A changed file: a miss, and a new manifest beside the old one.
  EXPECT_FALSE(*cache_.Get({}, "doc-1", hash2));
  ASSERT_TRUE(cache_.Put({}, "doc-1", hash2, &m));
  // Storing under the new hash does not remove the manifest of the old one, hence two files at the
  // end.
  EXPECT_TRUE(std::filesystem::exists(path1));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp_.Path() / "preview_sidecar")) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".json") << e.path();  // no temporary file stays
  }
  EXPECT_EQ(files, 2u);
}

TEST_F(SidecarCacheTest, OldVersionsAreMissingAndBrokenFilesAreErrors) {
  const auto path = *cache_.cachePath("doc-1", "h");
  // A manifest of an older version is a miss, so the caller can build a new one. The two files
  // after it claim the current version but cannot be decoded, one cut off in the middle and one
  // with a text as page, and these are errors.
  ASSERT_TRUE(fileio::WriteFileAtomic(path, R"({"version": 1, "entries": null})"));
  auto old = cache_.Get({}, "doc-1", "h");
  ASSERT_TRUE(old);
  EXPECT_FALSE(*old);
  ASSERT_TRUE(fileio::WriteFileAtomic(path, "{\"version\": 2, \"entr"));
  EXPECT_FALSE(cache_.Get({}, "doc-1", "h"));
  ASSERT_TRUE(fileio::WriteFileAtomic(path, R"({"version": 2, "entries": [{"page": "x"}]})"));
  EXPECT_FALSE(cache_.Get({}, "doc-1", "h"));
}

}  // namespace
}  // namespace tendra::cache
