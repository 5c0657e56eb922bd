/*
 * Hashes a document's normalized content to 64 bits, decides from two such digests which document
 * is read first, and exchanges the A and B fields of a finished result. Ids count only when the
 * digests are equal. MirrorPairResult changes its argument in place: it turns segments, hints and
 * table pairs through the per-item mirrors, which return new values, then sorts again where the
 * exchange upsets the order. Turning a result twice brings its sides back.
 */
#include "backend/domain/similarity/pair_sides.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "backend/domain/similarity/anchor_evidence.h"

namespace tendra::similarity {
namespace {

// FNV-1a, fed piece by piece, each piece closed by its length so that
// neighbouring texts cannot run into each other.
struct Digest {
  uint64_t h = 14695981039346656037ull;
  void Bytes(std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
    // The length follows the bytes: "ab","c" feeds a b 2 c 1, while "a","bc" feeds a 1 b c 2, so
    // the two differ.
    Int(static_cast<int64_t>(s.size()));
  }
  void Int(int64_t v) {
    // Always eight bytes, lowest first by shifting, so the digest does not depend on the machine's
    // byte order: 258 feeds 2, 1, then six zeros.
    for (int i = 0; i < 8; ++i) {
      h ^= static_cast<unsigned char>(v >> (8 * i));
      h *= 1099511628211ull;
    }
  }
};

void Flip(AnchorRun& r) {
  std::swap(r.startA, r.startB);
  std::swap(r.endA, r.endB);
}

void FlipRuns(std::vector<AnchorRun>& runs) {
  for (AnchorRun& r : runs) Flip(r);
}

// Starts from an empty object and fills it field by field, so a field added to AnchorEvidence must
// be added here too or the mirrored copy loses it.
std::shared_ptr<AnchorEvidence> MirrorEvidence(const AnchorEvidence& ev) {
  auto out = std::make_shared<AnchorEvidence>();
  out->AnchorRuns = ev.AnchorRuns;
  FlipRuns(out->AnchorRuns);
  out->MaxAnchor = ev.MaxAnchor;
  out->AnchorTotal = ev.AnchorTotal;
  out->SecRuns = ev.SecRuns;
  out->Coverage = ev.Coverage;
  out->Tier = ev.Tier;
  out->Reason = ev.Reason;
  out->SentenceScoped = ev.SentenceScoped;
  out->SentenceBlocks = ev.SentenceBlocks;
  for (SentenceTierBlock& b : out->SentenceBlocks) {
    FlipRuns(b.AnchorRuns);
    FlipRuns(b.SecAnchorRuns);
    std::swap(b.SpanA, b.SpanB);
  }
  // The exchange upsets the order by A: blocks starting at A0/B50 and A20/B10 become 50/0 and
  // 10/20, and must change places.
  std::stable_sort(out->SentenceBlocks.begin(), out->SentenceBlocks.end(),
                   [](const SentenceTierBlock& x, const SentenceTierBlock& y) {
                     if (x.SpanA.Start != y.SpanA.Start) return x.SpanA.Start < y.SpanA.Start;
                     return x.SpanB.Start < y.SpanB.Start;
                   });
  std::vector<DiffSpan> spans = ev.DiffStruct();
  for (DiffSpan& s : spans) {
    std::swap(s.StartA, s.StartB);
    std::swap(s.EndA, s.EndB);
  }
  out->SetDiffStruct(std::move(spans));
  return out;
}

bool BySegIndex(const SegmentMatch& x, const SegmentMatch& y) {
  if (x.SegAIndex != y.SegAIndex) return x.SegAIndex < y.SegAIndex;
  return x.SegBIndex < y.SegBIndex;
}

}  // namespace

uint64_t MatchContentDigest(const normalize::NormalizedDocument& doc) {
  Digest d;
  d.Bytes(doc.SourceFormat);
  d.Int(static_cast<int64_t>(doc.Paragraphs.size()));
  for (const normalize::Paragraph& p : doc.Paragraphs) {
    d.Bytes(p.Text);
    d.Bytes(p.BlockType);
    d.Int(p.TableOrd);
    d.Int(p.TableRow);
    d.Int(p.TableCol);
    d.Int(p.HeadingLevel);
    // One bit per flag keeps the combinations apart: a heading excluded by tender gives 1 + 4 = 5.
    d.Int((p.IsHeading ? 1 : 0) | (p.Excluded ? 2 : 0) | (p.ExcludedByTender ? 4 : 0));
  }
  return d.h;
}

bool ReadSecondFirst(const normalize::NormalizedDocument& a, const std::string& idA,
                     const normalize::NormalizedDocument& b, const std::string& idB) {
  return ReadSecondFirst(MatchContentDigest(a), idA, MatchContentDigest(b), idB);
}

bool ReadSecondFirst(uint64_t digestA, const std::string& idA, uint64_t digestB, const std::string& idB) {
  // Both comparisons are strict, so equal digests with equal ids give false and a stays first.
  if (digestA != digestB) return digestB < digestA;
  return idB < idA;
}

SegmentMatch MirrorSegment(const SegmentMatch& m) {
  SegmentMatch out = m;
  std::swap(out.SegAIndex, out.SegBIndex);
  std::swap(out.TextA, out.TextB);
  for (SentenceHit& h : out.SentenceHits) {
    std::swap(h.SentAIndex, h.SentBIndex);
    std::swap(h.TextA, h.TextB);
    std::swap(h.LocalStartA, h.LocalStartB);
    std::swap(h.LocalEndA, h.LocalEndB);
  }
  std::swap(out.TableRowMembersA, out.TableRowMembersB);
  std::swap(out.HeadingLevelA, out.HeadingLevelB);
  // Until here the copy points at the same evidence as m; swapping through that pointer would
  // alter m as well. Null stays null.
  if (m.AnchorEvidence) out.AnchorEvidence = MirrorEvidence(*m.AnchorEvidence);
  return out;
}

TablePairEvidence MirrorTablePair(const TablePairEvidence& t) {
  TablePairEvidence out = t;
  std::swap(out.TableOrdA, out.TableOrdB);
  std::swap(out.RowsA, out.RowsB);
  std::swap(out.SampleSegA, out.SampleSegB);
  return out;
}

void MirrorPairResult(PairResult& r) {
  std::swap(r.Score.DocAID, r.Score.DocBID);
  for (SegmentMatch& m : r.Segments) m = MirrorSegment(m);
  // Segments 1/7 and 2/3 turn into 7/1 and 3/2, so they are sorted again to 3/2, 7/1.
  std::stable_sort(r.Segments.begin(), r.Segments.end(), BySegIndex);
  for (SegmentMatch& m : r.FingerprintHints) m = MirrorSegment(m);
  for (TablePairEvidence& t : r.TablePairs) t = MirrorTablePair(t);
  std::stable_sort(r.TablePairs.begin(), r.TablePairs.end(), [](const TablePairEvidence& x, const TablePairEvidence& y) {
    if (x.TableOrdA != y.TableOrdA) return x.TableOrdA < y.TableOrdA;
    return x.TableOrdB < y.TableOrdB;
  });
}

}  // namespace tendra::similarity
