/*
 * Stores normalised documents as JSON rows in SQLite and reads them back. Both lookups and stores
 * convert through the domain's marshal functions, and the connection is held for the SQL but not
 * for the conversion. Operations share no state beyond the database handle, so they need no
 * particular order. Failures of SQL or decoding come back as errors.
 */
#include "backend/infra/cache/normalized_cache.h"

#include "backend/base/timefmt.h"

namespace tendra::cache {

Result<normalize::NormalizedDocumentPtr> SQLiteNormalizedCache::Get(CancelToken ctx, const std::string& docId,
                                                                    const std::string& version) {
  if (auto c = CheckCancelled(ctx); !c) return Fail(c.error());
  std::string json;
  {
    auto conn = db_->AcquireRead();
    auto st = conn.Prepare("SELECT norm_json FROM normalized_cache WHERE doc_id = ? AND norm_version = ?");
    if (!st) return Fail(st.error());
    st->BindAll(docId, version);
    auto row = st->Step();
    if (!row) return Fail(row.error());
    // A miss is a success holding a null pointer, so callers must test the pointer as well as the
    // result.
    if (!*row) return normalize::NormalizedDocumentPtr{};
    json = st->Text(0);
  }
  // Decoding needs no connection; others may use it meanwhile.
  auto doc = normalize::UnmarshalNormalizedDocument(json);
  if (!doc) return WrapFail("unmarshal normalized cache", doc.error());
  return std::make_shared<normalize::NormalizedDocument>(std::move(*doc));
}

Status SQLiteNormalizedCache::Put(CancelToken ctx, const std::string& docId, const std::string& version,
                                  const normalize::NormalizedDocument* doc) {
  if (auto c = CheckCancelled(ctx); !c) return c;
  if (doc == nullptr) return Fail("marshal normalized cache: no document");
  const std::string json = normalize::MarshalNormalizedDocument(*doc);
  auto conn = db_->Acquire();
  // The upsert relies on doc_id being unique in the table. Storing "d1" under "v1" and then under
  // "v2" leaves one row, after which a Get for "v1" finds nothing.
  auto st = conn.Prepare(
      "INSERT INTO normalized_cache (doc_id, norm_version, norm_json, created_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(doc_id) DO UPDATE SET norm_version = excluded.norm_version, norm_json = excluded.norm_json, "
      "created_at = excluded.created_at");
  if (!st) return Fail(st.error());
  st->BindAll(docId, version, json, timefmt::UnixMillis(timefmt::Now()));
  return st->Run();
}

Status SQLiteNormalizedCache::Delete(CancelToken ctx, const std::string& docId) {
  if (auto c = CheckCancelled(ctx); !c) return c;
  auto conn = db_->Acquire();
  auto st = conn.Prepare("DELETE FROM normalized_cache WHERE doc_id = ?");
  if (!st) return Fail(st.error());
  st->Bind(1, docId);
  return st->Run();
}

Status SQLiteNormalizedCache::DeleteAll(CancelToken ctx) {
  if (auto c = CheckCancelled(ctx); !c) return c;
  // One statement without a WHERE clause clears the table, so no prepared bindings are needed.
  auto conn = db_->Acquire();
  return conn.Exec("DELETE FROM normalized_cache");
}

}  // namespace tendra::cache
