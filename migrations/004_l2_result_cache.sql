ALTER TABLE compare_jobs ADD COLUMN l2_result_json TEXT NOT NULL DEFAULT '';
