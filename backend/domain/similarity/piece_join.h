// Joining the pieces of one copied paragraph. A PDF gives a paragraph as several
// lines or line pairs, so the paragraph copied from a word-processing file is
// matched piece by piece: each piece pairs with the same whole paragraph of the
// other side. The one-to-one assignment would keep one piece per whole
// paragraph and lose the rest of the copy; this step first makes one match of
// the pieces that lie next to each other, so that the copy reads as one passage.
//
// Paragraph indexes are the normalized paragraphs' Index values, which count the
// paragraphs in document order. A joined text is the pieces' texts joined as a
// line join joins them (normalize::appendJoinedPiece), so it reads as the copy
// does in the other document; records map its rune offsets back onto the
// pieces. Pure function, one pair's lists on one thread.
#pragma once

#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

// The matches with every run of neighbouring pieces on the PDF side of a
// cross-format pair (pdfA or pdfB) that match one paragraph of the other side
// replaced by one match of their joined text. A run grows over neighbouring
// pieces that continue the copy word for word (compare-clean), matched or not,
// and is joined when it then holds two pieces or more and the joined text
// scores at least as well as its best piece against that paragraph (threshold
// x). Table rows and headings are never joined. Same-format pairs, or pairs
// without a PDF side, come back unchanged. Sorted by SegAIndex, then SegBIndex.
std::vector<SegmentMatch> joinAdjacentPieceMatches(int minN, std::vector<SegmentMatch> matches,
                                                   const std::vector<normalize::Paragraph>& parasA,
                                                   const std::vector<normalize::Paragraph>& parasB, bool crossFormat,
                                                   bool pdfA, bool pdfB, double x);

}  // namespace tendra::similarity
