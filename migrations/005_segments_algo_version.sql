ALTER TABLE compare_pairs ADD COLUMN segments_algo_version TEXT NOT NULL DEFAULT '';
