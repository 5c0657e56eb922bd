/*
 * Keeps reference documents and their paragraphs in two SQLite tables. A call that needs the store
 * checks its cancel token, leases a connection for its own duration, prepares a statement, binds
 * the values, and then runs it or turns the rows into structs through the Scan helpers. Those
 * helpers read columns by position, so they depend on the column lists defined beside them.
 * Deleting a document and replacing its paragraphs each run in one transaction, so readers find
 * the old state or the new one. Failures travel back as Result or Status values.
 */
#include <set>

#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/infra/storage/repositories.h"
#include "backend/infra/storage/stored_file_row.h"

namespace tendra::storage {

namespace {

// The order is a contract: ScanDocument reads these thirteen columns by index, and InsertDocument
// binds its values in the same sequence. A column added in the middle shifts both.
constexpr const char* kDocumentColumns =
    "id, category, file_path, file_name, file_hash, format, file_size, page_count, status, paragraph_count, "
    "error_msg, created_at, updated_at";
// Queries must alias the table as p. The prefix keeps names such as id unambiguous when
// reference_documents is joined. The list fills indexes 0 to 9, so a column appended by a query is
// read at index 10.
constexpr const char* kParagraphColumns =
    "p.id, p.doc_id, p.ordinal, p.para_index, p.section_id, p.block_id, p.is_heading, p.text, p.text_preview, p.page";

// Ids per IN list: far below SQLite's limit on bound parameters.
constexpr size_t kIdsPerQuery = 500;

Result<reference::Document> ScanDocument(const Stmt& st) {
  reference::Document d;
  d.ID = st.Text(0);
  d.Category = st.Text(1);
  // Starts at column 2; the next one read here is 9, which leaves file_path to status (2 to 8) to
  // the shared helper.
  ScanStoredFile(st, 2, d);
  d.ParagraphCount = st.Int(9);
  d.ErrorMsg = st.Text(10);
  ScanRowTimes(st, 11, d);
  return d;
}

Result<reference::Paragraph> ScanParagraph(const Stmt& st) {
  reference::Paragraph p;
  p.ID = st.Text(0);
  p.DocID = st.Text(1);
  p.Ordinal = st.Int(2);
  p.ParaIndex = st.Int(3);
  p.SectionID = st.Text(4);
  p.BlockID = st.Text(5);
  // SQLite has no boolean type, so the flag is an integer and nonzero means true.
  p.IsHeading = st.Int64(6) != 0;
  p.Text = st.Text(7);
  p.TextPreview = st.Text(8);
  p.Page = st.Int(9);
  return p;
}

// Works on the caller's connection so that the delete belongs to the transaction already open
// there. A document without paragraphs is not an error.
Status DeleteParagraphsOf(Conn& c, const std::string& docId) {
  auto del = c.Prepare("DELETE FROM reference_paragraphs WHERE doc_id = ?");
  if (!del) return Fail(del.error());
  del->BindAll(docId);
  return del->Run();
}

}  // namespace

Result<std::vector<reference::Document>> ReferenceRepo::ListDocuments(CancelToken ctx) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kDocumentColumns +
                      " FROM reference_documents ORDER BY created_at DESC");
  if (!st) return WrapFail("list reference documents", st.error());
  auto rows = CollectRows<reference::Document>(*st, ScanDocument);
  if (!rows) return WrapFail("list reference documents", rows.error());
  return rows;
}

// Finding nothing is a success with an empty optional; an error means that the query itself
// failed. GetDocument differs by turning an absent row into an error.
Result<std::optional<reference::Document>> ReferenceRepo::FindByHash(CancelToken ctx, const std::string& fileHash) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kDocumentColumns + " FROM reference_documents WHERE file_hash = ?");
  if (!st) return Fail(st.error());
  st->BindAll(fileHash);
  return FirstRow<reference::Document>(*st, ScanDocument);
}

Result<reference::Document> ReferenceRepo::GetDocument(CancelToken ctx, const std::string& id) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kDocumentColumns + " FROM reference_documents WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(id);
  auto row = FirstRow<reference::Document>(*st, ScanDocument);
  if (!row) return Fail(row.error());
  if (!*row) return Fail(std::string(reference::kErrReferenceNotFound));
  return std::move(**row);
}

// The table holds a file hash once, so inserting a second document with the same hash fails on the
// unique constraint and adds nothing.
Status ReferenceRepo::InsertDocument(CancelToken ctx, const reference::Document& d) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("INSERT INTO reference_documents (") + kDocumentColumns +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!st) return WrapFail("insert reference document", st.error());
  st->BindAll(d.ID, d.Category, d.FilePath, d.FileName, d.FileHash, d.Format, d.FileSize, d.PageCount, d.Status,
              d.ParagraphCount, d.ErrorMsg, timefmt::UnixMillis(d.CreatedAt), timefmt::UnixMillis(d.UpdatedAt));
  if (auto s = st->Run(); !s) return WrapFail("insert reference document", s.error());
  return Ok();
}

// Writes just the processing outcome and the update time; category, path, name and hash in d are
// ignored. An unknown id changes no row and still succeeds.
Status ReferenceRepo::UpdateDocument(CancelToken ctx, const reference::Document& d) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare(
      "UPDATE reference_documents SET status = ?, paragraph_count = ?, error_msg = ?, page_count = ?, "
      "updated_at = ? WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(d.Status, d.ParagraphCount, d.ErrorMsg, d.PageCount, timefmt::UnixMillis(d.UpdatedAt), d.ID);
  return st->Run();
}

Status ReferenceRepo::DeleteDocument(CancelToken ctx, const std::string& id) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  // The paragraphs go with their document, or projects that selected them
  // would keep excluding the text of a template that is gone.
  Tx tx(c);
  // The returns between here and Commit leave the transaction uncommitted, so tx undoes the
  // deletes made so far.
  if (auto s = tx.Begin(); !s) return s;
  if (auto s = DeleteParagraphsOf(c, id); !s) return s;
  auto st = c.Prepare("DELETE FROM reference_documents WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(id);
  if (auto s = st->Run(); !s) return s;
  *st = Stmt();
  // The statement is emptied just before this, so the call has no statement open when the
  // transaction ends.
  return tx.Commit();
}

// Swaps the whole paragraph set of a document. An empty list clears it, and a failure or
// cancellation partway leaves the earlier paragraphs in place.
Status ReferenceRepo::ReplaceParagraphs(CancelToken ctx, const std::string& docId,
                                        const std::vector<reference::Paragraph>& paragraphs) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  Tx tx(c);
  if (auto s = tx.Begin(); !s) return s;
  if (auto s = DeleteParagraphsOf(c, docId); !s) return s;
  auto ins = c.Prepare(
      "INSERT INTO reference_paragraphs (id, doc_id, ordinal, para_index, section_id, block_id, is_heading, text, "
      "text_preview, page) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!ins) return Fail(ins.error());
  for (const auto& p : paragraphs) {
    // Checked for each paragraph so that a long import can stop early; the rollback then discards
    // the rows already inserted.
    if (auto s = CheckCancelled(ctx); !s) return s;
    // One prepared statement serves the whole loop, and SQLite refuses new bindings on a statement
    // that has run until it is reset.
    ins->Reset();
    // Binds the docId argument, not p.DocID, so the rows belong to the document whose paragraphs
    // were just deleted.
    ins->BindAll(p.ID, docId, p.Ordinal, p.ParaIndex, p.SectionID, p.BlockID, p.IsHeading, p.Text, p.TextPreview,
                 p.Page);
    if (auto s = ins->Run(); !s) return s;
  }
  *ins = Stmt();
  return tx.Commit();
}

Result<std::vector<reference::Paragraph>> ReferenceRepo::ListParagraphsByDoc(CancelToken ctx,
                                                                            const std::string& docId) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kParagraphColumns +
                      " FROM reference_paragraphs p WHERE p.doc_id = ? ORDER BY p.para_index ASC, p.ordinal ASC");
  if (!st) return Fail(st.error());
  st->BindAll(docId);
  return CollectRows<reference::Paragraph>(*st, ScanParagraph);
}

Result<reference::AllParagraphs> ReferenceRepo::ListAllParagraphs(CancelToken ctx) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kParagraphColumns +
                      ", d.file_name FROM reference_paragraphs p JOIN reference_documents d ON d.id = p.doc_id "
                      "WHERE d.status = ? ORDER BY d.file_name ASC, p.para_index ASC, p.ordinal ASC");
  if (!st) return Fail(st.error());
  st->BindAll(reference::kStatusIndexed);
  reference::AllParagraphs all;
  auto rows = CollectRows<reference::Paragraph>(*st, [&](const Stmt& s) {
    auto p = ScanParagraph(s);
    // Index 10 is d.file_name, after the ten paragraph columns. Paragraphs of one document write
    // the same entry again, and an indexed document without paragraphs gets none.
    if (p) all.FileNames[p->DocID] = s.Text(10);
    return p;
  });
  if (!rows) return Fail(rows.error());
  all.Paragraphs = std::move(*rows);
  return all;
}

Result<std::vector<std::string>> ReferenceRepo::GetParagraphTextsByIDs(CancelToken ctx,
                                                                       const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  // Comes before the cancel check and the lease, so an empty request succeeds even with a
  // cancelled token.
  if (ids.empty()) return out;
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  // Each id once, so an id listed twice (or in two chunks) yields its text once.
  const std::set<std::string> unique(ids.begin(), ids.end());
  const std::vector<std::string> list(unique.begin(), unique.end());
  auto c = db_->Acquire();
  for (size_t from = 0; from < list.size(); from += kIdsPerQuery) {
    // The last chunk takes what is left: 1201 ids run as 500, 500 and 201.
    const size_t n = std::min(kIdsPerQuery, list.size() - from);
    std::string sql =
        "SELECT p.text FROM reference_paragraphs p JOIN reference_documents d ON d.id = p.doc_id WHERE p.id IN (";
    for (size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
    auto st = c.Prepare(sql);
    if (!st) return Fail(st.error());
    // SQLite numbers parameters from 1, while the list counts from 0.
    for (size_t i = 0; i < n; ++i) st->Bind(static_cast<int>(i + 1), list[from + i]);
    auto texts = CollectRows<std::string>(*st, [](const Stmt& s) -> Result<std::string> { return s.Text(0); });
    if (!texts) return Fail(texts.error());
    for (auto& t : *texts) {
      const std::string_view trimmed = text::TrimSpace(t);
      // The view points into t, which goes away with this chunk, so the text is copied out. Blank
      // texts are dropped and the query sets no order, so results cannot be matched to ids by
      // position.
      if (!trimmed.empty()) out.emplace_back(trimmed);
    }
  }
  return out;
}

}  // namespace tendra::storage
