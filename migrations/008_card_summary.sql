ALTER TABLE compare_jobs ADD COLUMN card_summary_json TEXT NOT NULL DEFAULT '';
