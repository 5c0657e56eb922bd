ALTER TABLE similar_segments ADD COLUMN sentence_blocks_json TEXT NOT NULL DEFAULT '';
