ALTER TABLE similar_segments ADD COLUMN diff_struct_json TEXT NOT NULL DEFAULT '';
