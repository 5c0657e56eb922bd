// The columns a project document row and a reference document row share: the
// stored file, its parse status and the row's two times. Both tables list them
// in the same order, and both repositories read them here.
//
// Header only; no state.
#pragma once

#include "backend/base/timefmt.h"
#include "backend/infra/storage/sqlite.h"

namespace tendra::storage {

// Reads file_path, file_name, file_hash, format, file_size, page_count and
// status, in that order from column first on, into a document record.
template <typename D>
void ScanStoredFile(const Stmt& st, int first, D& d) {
  d.FilePath = st.Text(first);
  d.FileName = st.Text(first + 1);
  d.FileHash = st.Text(first + 2);
  d.Format = st.Text(first + 3);
  d.FileSize = st.Int64(first + 4);
  d.PageCount = st.Int(first + 5);
  d.Status = st.Text(first + 6);
}

// Reads created_at and updated_at (Unix milliseconds) from column first on.
template <typename D>
void ScanRowTimes(const Stmt& st, int first, D& d) {
  d.CreatedAt = timefmt::FromUnixMillis(st.Int64(first));
  d.UpdatedAt = timefmt::FromUnixMillis(st.Int64(first + 1));
}

}  // namespace tendra::storage
