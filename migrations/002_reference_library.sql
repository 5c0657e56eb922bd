CREATE TABLE IF NOT EXISTS reference_documents (
    id              TEXT PRIMARY KEY,
    category        TEXT NOT NULL DEFAULT 'template',
    file_path       TEXT NOT NULL,
    file_name       TEXT NOT NULL,
    file_hash       TEXT NOT NULL,
    format          TEXT NOT NULL,
    file_size       INTEGER NOT NULL DEFAULT 0,
    page_count      INTEGER NOT NULL DEFAULT 0,
    status          TEXT NOT NULL DEFAULT 'indexed',
    paragraph_count INTEGER NOT NULL DEFAULT 0,
    error_msg       TEXT NOT NULL DEFAULT '',
    created_at      INTEGER NOT NULL,
    updated_at      INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_reference_documents_hash ON reference_documents(file_hash);

CREATE TABLE IF NOT EXISTS reference_paragraphs (
    id           TEXT PRIMARY KEY,
    doc_id       TEXT NOT NULL REFERENCES reference_documents(id) ON DELETE CASCADE,
    ordinal      INTEGER NOT NULL DEFAULT 0,
    para_index   INTEGER NOT NULL DEFAULT 0,
    section_id   TEXT NOT NULL DEFAULT '',
    block_id     TEXT NOT NULL DEFAULT '',
    is_heading   INTEGER NOT NULL DEFAULT 0,
    text         TEXT NOT NULL,
    text_preview TEXT NOT NULL DEFAULT '',
    page         INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_reference_paragraphs_doc_id ON reference_paragraphs(doc_id);
