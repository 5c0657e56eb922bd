/*
 * Stores a document's metadata records as a set that is replaced whole. SaveBatch deletes the old
 * records and inserts the new ones in one transaction, while listing and deleting are single
 * statements keyed by document id.
 */
#include "backend/infra/storage/repositories.h"

namespace tendra::storage {

Status SQLiteMetadataRepo::SaveBatch(CancelToken ctx, const std::vector<metadata::Record>& records) {
  // An empty batch names no document, so nothing is deleted; DeleteByDocID is the way to clear a
  // document's records.
  if (records.empty()) return Ok();
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  // One transaction: a failing insert must not leave the document without the
  // records it had.
  Tx tx(c);
  if (auto s = tx.Begin(); !s) return s;
  {
    auto del = c.Prepare("DELETE FROM metadata_records WHERE doc_id = ?");
    if (!del) return Fail(del.error());
    // The first record decides whose old records go, so a batch must hold the records of one
    // document.
    del->BindAll(records.front().DocID);
    if (auto s = del->Run(); !s) return s;
  }
  auto ins = c.Prepare("INSERT INTO metadata_records (id, doc_id, key, value, source) VALUES (?, ?, ?, ?, ?)");
  if (!ins) return Fail(ins.error());
  for (const auto& r : records) {
    if (auto s = CheckCancelled(ctx); !s) return s;
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    ins->Reset();
    ins->BindAll(r.ID, r.DocID, r.Key, r.Value, r.Source);
    if (auto s = ins->Run(); !s) return s;
  }
  *ins = Stmt();
  return tx.Commit();
}

Result<std::vector<metadata::Record>> SQLiteMetadataRepo::ListByDocID(CancelToken ctx, const std::string& docId) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  // No ORDER BY is given, so callers must not rely on the order of the records.
  auto st = c.Prepare("SELECT id, doc_id, key, value, source FROM metadata_records WHERE doc_id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(docId);
  return CollectRows<metadata::Record>(*st, [](const Stmt& s) -> Result<metadata::Record> {
    return metadata::Record{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)};
  });
}

Status SQLiteMetadataRepo::DeleteByDocID(CancelToken ctx, const std::string& docId) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare("DELETE FROM metadata_records WHERE doc_id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(docId);
  return st->Run();
}

}  // namespace tendra::storage
