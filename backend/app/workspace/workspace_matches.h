// The display match projection: a compared pair's stored segment records and
// both sides' normalized paragraphs become the display matches the pair
// workspace paints (spans on both sides, table-row keys, exact runs, sentence
// hits, sections, one row per kept sentence block, merged neighbours, evidence
// classes, paint modes, difference spans, paint instructions and clusters).
//
// Reads no storage and never fails: a paragraph index that names no paragraph
// leaves the fields taken from that paragraph empty and its span absent. Frames
// as in workspace_dto.h. The paragraphs, sections and row views are only read
// during the call. Safe on any thread (each call keeps its own caches).
#pragma once

#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

// minOverlap: runes a literal-equal match needs to be painted whole and the
// anchor length for evidence (the callers pass the job's value, else 8).
// segments: the pair's content segments (neither "fingerprint" nor
// "entity_review"). minMergedSpan: passed to the merge of adjacent spans.
// segmentThreshold: for sentence alignment. Empty row views of a side are
// derived from its paragraphs. countsOnly gives only what the visible counts
// read (the matches after the merge, with their ids, indexes, texts, spans and
// tender marks): it skips the shared entities, the sentence hits, the table-row
// keys, the overlap where no stored span needs it, and everything after the
// merge (evidence tiers and classes, marks, difference work, paint instructions,
// clusters). Either way the same matches come out, in the same order.
// The result is in display order: by A index, then B index; equal index pairs
// keep the order of the merged lists.
std::vector<MatchAnchorDTO> buildWorkspaceMatchesEx(int minOverlap, const std::vector<compare::SegmentRecord>& segments,
                                                    const std::vector<normalize::Paragraph>& paragraphsA,
                                                    bool crossFormat, int minMergedSpan, double segmentThreshold,
                                                    const std::vector<normalize::Paragraph>& paragraphsB,
                                                    const std::vector<normalize::Section>& sectionsA,
                                                    const std::vector<normalize::TableRowView>& tableRowViewsA,
                                                    const std::vector<normalize::TableRowView>& tableRowViewsB,
                                                    bool exactRuns, bool countsOnly);

}  // namespace tendra::app
