ALTER TABLE similar_segments ADD COLUMN seg_a_norm_id TEXT NOT NULL DEFAULT '';
ALTER TABLE similar_segments ADD COLUMN seg_b_norm_id TEXT NOT NULL DEFAULT '';
