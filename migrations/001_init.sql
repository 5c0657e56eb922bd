CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER NOT NULL
);
INSERT INTO schema_version (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM schema_version);

CREATE TABLE IF NOT EXISTS projects (
    id            TEXT PRIMARY KEY,
    name          TEXT NOT NULL,
    settings_json TEXT NOT NULL DEFAULT '{}',
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS documents (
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
    updated_at INTEGER NOT NULL,
    UNIQUE (project_id, file_hash)
);
CREATE INDEX IF NOT EXISTS idx_documents_project_id ON documents(project_id);

CREATE TABLE IF NOT EXISTS parse_cache (
    doc_id        TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
    content_hash  TEXT NOT NULL,
    parser_name   TEXT NOT NULL,
    parse_version INTEGER NOT NULL,
    parsed_json   TEXT NOT NULL,
    created_at    INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS normalized_cache (
    doc_id       TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
    norm_version TEXT NOT NULL,
    norm_json    TEXT NOT NULL,
    created_at   INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS fingerprints (
    doc_id        TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
    simhash       INTEGER NOT NULL,
    minhash_blob  BLOB NOT NULL,
    shingle_count INTEGER NOT NULL DEFAULT 0,
    version       INTEGER NOT NULL DEFAULT 1,
    updated_at    INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS metadata_records (
    id     TEXT PRIMARY KEY,
    doc_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    key    TEXT NOT NULL,
    value  TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_metadata_doc_id ON metadata_records(doc_id);

CREATE TABLE IF NOT EXISTS compare_jobs (
    id            TEXT PRIMARY KEY,
    project_id    TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    status        TEXT NOT NULL DEFAULT 'pending',
    config_json   TEXT NOT NULL,
    progress_json TEXT NOT NULL DEFAULT '{}',
    error_msg     TEXT NOT NULL DEFAULT '',
    started_at    INTEGER,
    ended_at      INTEGER,
    created_at    INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_compare_jobs_project_id ON compare_jobs(project_id);

CREATE TABLE IF NOT EXISTS compare_pairs (
    id                  TEXT PRIMARY KEY,
    job_id              TEXT NOT NULL REFERENCES compare_jobs(id) ON DELETE CASCADE,
    doc_a_id            TEXT NOT NULL,
    doc_b_id            TEXT NOT NULL,
    overall_score       REAL NOT NULL,
    simhash_distance    INTEGER NOT NULL,
    minhash_jaccard     REAL NOT NULL,
    ngram_score         REAL NOT NULL,
    metadata_risk       REAL NOT NULL DEFAULT 0,
    flag                TEXT NOT NULL DEFAULT 'none',
    metadata_flags_json TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS idx_pairs_job_id ON compare_pairs(job_id);
CREATE INDEX IF NOT EXISTS idx_pairs_score ON compare_pairs(job_id, overall_score DESC);

CREATE TABLE IF NOT EXISTS similar_segments (
    id          TEXT PRIMARY KEY,
    pair_id     TEXT NOT NULL REFERENCES compare_pairs(id) ON DELETE CASCADE,
    seg_a_index INTEGER NOT NULL,
    seg_b_index INTEGER NOT NULL,
    score       REAL NOT NULL,
    text_a      TEXT NOT NULL,
    text_b      TEXT NOT NULL,
    diff_path   TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_segments_pair_id ON similar_segments(pair_id);

CREATE TABLE IF NOT EXISTS reports (
    id         TEXT PRIMARY KEY,
    job_id     TEXT NOT NULL REFERENCES compare_jobs(id) ON DELETE CASCADE,
    format     TEXT NOT NULL,
    file_path  TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
