// Which document of a pair the matcher reads as its first side, and the turn of
// a result to the pair's stored side order.
//
// Ids are random, so a result that depended on which document is side A would
// change from one project to the next for the same files. The matcher
// therefore reads the two documents in an order fixed by what they hold (a
// digest of their normalized content; the id only between documents of equal
// content) and then turns its result round to side A = the smaller id.
//
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

// A digest of what the matcher reads of a document: its source format and
// each paragraph's text with its table place and exclusion.
uint64_t MatchContentDigest(const normalize::NormalizedDocument& doc);

// Whether the matcher reads document b (id idB) first rather than a (idA):
// the smaller digest first, and between equal digests the smaller id.
bool ReadSecondFirst(const normalize::NormalizedDocument& a, const std::string& idA,
                     const normalize::NormalizedDocument& b, const std::string& idB);
// The same over the two documents' digests.
bool ReadSecondFirst(uint64_t digestA, const std::string& idA, uint64_t digestB, const std::string& idB);

// The same finding seen from the other side: every A field exchanged with its
// B field, down to sentence hits, anchor runs, sentence blocks and difference
// spans (the anchor evidence is copied, never changed where it is shared).
SegmentMatch MirrorSegment(const SegmentMatch& m);
TablePairEvidence MirrorTablePair(const TablePairEvidence& t);

// A result matched with the sides exchanged, turned round: ids, segments,
// hints and table pairs mirrored, then put back in their orders (segments and
// table pairs ascending on A then B; hints keep their rank order).
void MirrorPairResult(PairResult& r);

}  // namespace tendra::similarity
