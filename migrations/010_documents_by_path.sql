-- A document is one file of a project, told apart by its path: two bidders who
-- hand in the same bytes are two documents (and an identical-file pair), so the
-- table no longer refuses a second row of one content. SQLite cannot drop a
-- table constraint, hence the rebuild. Rows written before keep their ids; a
-- project may hold old rows of one path (a file re-imported after it changed),
-- so the path index is not unique: the newest such row is the one imports use.
CREATE TABLE documents_by_path (
    id         TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    file_path  TEXT NOT NULL,
    file_name  TEXT NOT NULL,
    file_hash  TEXT NOT NULL,
    format     TEXT NOT NULL,
    file_size  INTEGER NOT NULL DEFAULT 0,
    page_count INTEGER NOT NULL DEFAULT 0,
    status     TEXT NOT NULL DEFAULT 'pending',
    error_msg  TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
INSERT INTO documents_by_path (id, project_id, file_path, file_name, file_hash, format, file_size, page_count,
                               status, error_msg, created_at, updated_at)
    SELECT id, project_id, file_path, file_name, file_hash, format, file_size, page_count, status, error_msg,
           created_at, updated_at
    FROM documents;
DROP TABLE documents;
ALTER TABLE documents_by_path RENAME TO documents;
CREATE INDEX IF NOT EXISTS idx_documents_project_id ON documents(project_id);
CREATE INDEX IF NOT EXISTS idx_documents_project_path ON documents(project_id, file_path);
CREATE INDEX IF NOT EXISTS idx_documents_project_hash ON documents(project_id, file_hash);
