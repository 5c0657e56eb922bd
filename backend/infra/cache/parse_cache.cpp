/*
 * Keeps parsed documents as JSON rows in SQLite, found by document id and content hash or by the
 * hash alone. Both lookups run FirstJson for the text and then Decode for the document, so they
 * treat misses and errors alike. Put chooses between the full and the reduced form before it takes
 * a connection.
 */
#include "backend/infra/cache/parse_cache.h"

#include <optional>
#include <string_view>

#include "backend/base/timefmt.h"

namespace tendra::cache {

namespace {

// The stored text of the first row, or nullopt; the lease ends before decoding.
Result<std::optional<std::string>> FirstJson(storage::Database& db, std::string_view sql,
                                             const std::string& a, const std::string* b) {
  // The connection and statement are locals, so both are released when this function returns,
  // before Decode starts. The number of placeholders in sql must match the arguments: one when b
  // is null, two otherwise.
  auto conn = db.AcquireRead();
  auto st = conn.Prepare(sql);
  if (!st) return Fail(st.error());
  st->Bind(1, a);
  if (b != nullptr) st->Bind(2, *b);
  auto row = st->Step();
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(st->Text(0));
}

// Takes the whole Result so that a lookup can be passed straight in. A query error is handed on,
// no row becomes a null pointer, and text that does not decode becomes an error rather than a
// miss.
Result<parse::ParsedDocumentPtr> Decode(Result<std::optional<std::string>> json) {
  if (!json) return Fail(json.error());
  if (!*json) return parse::ParsedDocumentPtr{};
  auto doc = parse::DecodeParsedDocument(**json);
  if (!doc) return WrapFail("unmarshal parse cache", doc.error());
  (*doc)->HydrateFromTreeCache();
  return std::move(*doc);
}

}  // namespace

Result<parse::ParsedDocumentPtr> SQLiteParseCache::Get(const CancelToken& ctx, const std::string& documentID,
                                                       const std::string& contentHash) {
  if (auto c = CheckCancelled(ctx); !c) return Fail(c.error());
  return Decode(FirstJson(*db_, "SELECT parsed_json FROM parse_cache WHERE doc_id = ? AND content_hash = ?",
                          documentID, &contentHash));
}

Result<parse::ParsedDocumentPtr> SQLiteParseCache::GetByContentHash(const CancelToken& ctx,
                                                                    const std::string& contentHash) {
  // This comes before the token check, so an empty hash gives a null pointer even on a cancelled
  // token.
  if (contentHash.empty()) return parse::ParsedDocumentPtr{};
  if (auto c = CheckCancelled(ctx); !c) return Fail(c.error());
  // Stores within one millisecond: the row inserted last wins the tie.
  return Decode(FirstJson(
      *db_, "SELECT parsed_json FROM parse_cache WHERE content_hash = ? ORDER BY created_at DESC, rowid DESC LIMIT 1",
      contentHash, nullptr));
}

Status SQLiteParseCache::Put(const CancelToken& ctx, const std::string& documentID, const std::string& contentHash,
                             const parse::ParsedDocument& doc) {
  if (auto c = CheckCancelled(ctx); !c) return c;
  // A document without a tree (a recognition result) keeps its blocks: nothing
  // could rebuild them on reading, and an adopted entry would lose its pages.
  const bool keepBlocks = !doc.Tree || doc.Tree->Nodes.empty();
  // A tree that exists but has zero nodes counts as no tree, so such a document is encoded as it
  // stands.
  const std::string json = keepBlocks ? parse::EncodeParsedDocument(doc)
                                      : parse::EncodeParsedDocument(*doc.PrepareForParseCache());
  auto conn = db_->Acquire();
  // With one row per document, a new hash overwrites the old content. After "d1" is stored with
  // "h1" and then "h2", a Get of "d1" with "h1" misses, and GetByContentHash("h1") can match rows
  // of other documents alone.
  auto st = conn.Prepare(
      "INSERT INTO parse_cache (doc_id, content_hash, parser_name, parse_version, parsed_json, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(doc_id) DO UPDATE SET content_hash = excluded.content_hash, parser_name = excluded.parser_name, "
      "parse_version = excluded.parse_version, parsed_json = excluded.parsed_json, created_at = excluded.created_at");
  if (!st) return Fail(st.error());
  st->BindAll(documentID, contentHash, doc.ParserName, doc.ParseVersion, json,
              timefmt::UnixMillis(timefmt::Now()));
  return st->Run();
}

Status SQLiteParseCache::Delete(const CancelToken& ctx, const std::string& documentID) {
  if (auto c = CheckCancelled(ctx); !c) return c;
  auto conn = db_->Acquire();
  auto st = conn.Prepare("DELETE FROM parse_cache WHERE doc_id = ?");
  if (!st) return Fail(st.error());
  st->Bind(1, documentID);
  return st->Run();
}

}  // namespace tendra::cache
