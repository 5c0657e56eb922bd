/*
 * Keeps one fingerprint row per document id. Saving turns the hashes into their stored forms and
 * upserts the row; reading goes through ScanFingerprint, which reverses that. A document without a
 * fingerprint is not an error: the single lookup gives a null pointer, the list lookup leaves the
 * id out of its map, and a delete succeeds.
 */
#include "backend/base/timefmt.h"
#include "backend/infra/storage/repositories.h"

namespace tendra::storage {

namespace {

Result<fingerprint::FingerprintPtr> ScanFingerprint(const Stmt& st) {
  auto fp = std::make_shared<fingerprint::Fingerprint>();
  fp->DocID = st.Text(0);
  fp->SimHash = fingerprint::SimHashFromStored(st.Int64(1));
  std::string blob = st.BlobBytes(2);
  // Integer division rounds down to whole 8-byte values: a blob of 20 bytes becomes 20 / 8 * 8 =
  // 16, which is two values. The cut comes before decoding, so the decoder sees only whole values.
  blob.resize(blob.size() / 8 * 8);  // a trailing partial value is ignored
  auto minHash = fingerprint::MinHashFromStored(blob);
  if (!minHash) return Fail(minHash.error());
  fp->MinHash = std::move(*minHash);
  fp->ShingleCount = st.Int(3);
  fp->Version = st.Int(4);
  fp->UpdatedAt = timefmt::FromUnixMillis(st.Int64(5));
  return fp;
}

}  // namespace

Status SQLiteFingerprintRepo::Save(CancelToken ctx, const fingerprint::Fingerprint& fp) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  const std::string blob = fingerprint::StoredMinHash(fp.MinHash);
  // The fingerprint is const, so the substituted time reaches the row only; the caller's object
  // keeps its zero UpdatedAt.
  const auto updated = fp.UpdatedAt == timefmt::TimePoint{} ? timefmt::Now() : fp.UpdatedAt;
  auto c = db_->Acquire();
  auto st = c.Prepare(
      "INSERT INTO fingerprints (doc_id, simhash, minhash_blob, shingle_count, version, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(doc_id) DO UPDATE SET simhash = excluded.simhash, "
      "minhash_blob = excluded.minhash_blob, shingle_count = excluded.shingle_count, version = excluded.version, "
      "updated_at = excluded.updated_at");
  if (!st) return Fail(st.error());
  st->BindAll(fp.DocID, fingerprint::StoredSimHash(fp.SimHash), Blob{blob}, fp.ShingleCount, fp.Version,
              timefmt::UnixMillis(updated));
  return st->Run();
}

Result<fingerprint::FingerprintPtr> SQLiteFingerprintRepo::GetByDocID(CancelToken ctx, const std::string& docId) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(
      "SELECT doc_id, simhash, minhash_blob, shingle_count, version, updated_at FROM fingerprints WHERE doc_id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(docId);
  auto row = FirstRow<fingerprint::FingerprintPtr>(*st, ScanFingerprint);
  if (!row) return Fail(row.error());
  // No row is turned into a null pointer inside a successful result, so callers must test the
  // pointer as well as the result.
  return row->value_or(nullptr);
}

// Runs one lookup per id, so the token is checked again before each. The first error discards what
// was gathered; a repeated id just fills the same map entry twice, and an empty list gives an
// empty map.
Result<fingerprint::FingerprintMap> SQLiteFingerprintRepo::ListByDocIDs(CancelToken ctx,
                                                                       const std::vector<std::string>& docIds) {
  fingerprint::FingerprintMap out;
  for (const auto& id : docIds) {
    auto fp = GetByDocID(ctx, id);
    if (!fp) return Fail(fp.error());
    if (*fp != nullptr) out[id] = std::move(*fp);
  }
  return out;
}

Status SQLiteFingerprintRepo::DeleteByDocID(CancelToken ctx, const std::string& docId) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare("DELETE FROM fingerprints WHERE doc_id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(docId);
  return st->Run();
}

}  // namespace tendra::storage
