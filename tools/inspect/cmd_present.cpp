/*
 * Runs the similarity steps on two texts from the command line and gathers their results in one
 * JSON object. RunPresent scores the pair first, because the coverage from that score goes into
 * the classification, whose spans then feed the paint intervals, the mark and, last, the paint
 * plan. The classification's spans count positions in the clean text, so they pass through
 * ToDisplay before anything is painted. Overlap, sentence hits and shared entities are worked out
 * from the two texts directly and don't depend on the paint steps.
 */
#include <string>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/entity_scan.h"
#include "backend/domain/similarity/evidence_class.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/paint_mark.h"
#include "backend/domain/similarity/sentence_align.h"
#include "backend/domain/similarity/sentence_hit_offsets.h"
#include "tools/inspect/command.h"
#include "tools/inspect/document_input.h"

namespace tendra::inspect {
namespace {

constexpr const char* kUsage = "usage: present TEXT_A TEXT_B [--min-overlap N] [--cross-format] [--table]";

Json SpansJson(const std::vector<similarity::EvidenceRuneSpan>& spans) {
  Json a = Json::array();
  for (const auto& s : spans) a.push_back(Json{{"start", s.Start}, {"end", s.End}});
  return a;
}

Json RunsJson(const std::vector<similarity::PaintRun>& runs) {
  Json a = Json::array();
  for (const auto& r : runs) a.push_back(Json{{"start", r.Start}, {"end", r.End}, {"kind", r.Kind}});
  return a;
}

// A clean-axis span in display runes of text, or none.
std::optional<similarity::RuneSpan> ToDisplay(std::string_view text, int start, int end) {
  // A range that can't be mapped gives no value instead of an empty span, so a caller can tell a
  // failed mapping from a real position and choose to drop it or put zeros in its place.
  const normalize::DisplayRange r = normalize::MapCleanRangeToDisplay(text, start, end);
  if (!r.ok) return std::nullopt;
  return similarity::RuneSpan{r.start, r.end};
}

// Wraps the whole text as a single paragraph, whatever line breaks it holds, because the offset
// step for sentence hits takes paragraphs with their sentences attached rather than plain strings.
normalize::Paragraph ParagraphOf(const std::string& text) {
  normalize::Paragraph p;
  p.Text = text;
  normalize::AttachSentences(p);
  return p;
}

// How the pair workspace would show two texts as one body match: the
// classification, the paint mark and plan over the display texts, the sentence
// hits with their offsets, and the entities both texts share.
Result<Json> RunPresent(const Args& args) {
  auto parsed = ParseArgs(args, {"cross-format", "table"}, {"min-overlap"});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 2) return Fail(kUsage);
  auto minOverlap = MinOverlapFlag(*parsed);
  if (!minOverlap) return Fail(minOverlap.error());
  // Stays 0 when the flag is absent. The same number goes to the anchor score, the classification
  // and the mark, so change it here and not at one of the calls, or the three would judge the pair
  // by different minimums.
  const int minN = *minOverlap;
  const std::string& a = parsed->positional[0];
  const std::string& b = parsed->positional[1];
  const bool cross = parsed->Has("cross-format");
  const bool table = parsed->Has("table");

  // The result can be empty, so each later use of ev tests it first and falls back to coverage 0,
  // an empty tier or no anchor runs. The score takes the cleaned texts, while the classification
  // below is given the texts as typed.
  const auto ev = similarity::ScorePairAnchorsForDiag(minN, similarity::CompareClean(a), similarity::CompareClean(b),
                                                      table, table);
  similarity::EvidenceInput in;
  in.TableRowMatch = table;
  in.TextA = a;
  in.TextB = b;
  in.Coverage = ev ? ev->Coverage : 0;
  // Asks for the difference spans, which the paint intervals, the mark and the printed
  // classification all read below.
  in.WantDiff = true;
  const similarity::EvidenceClass c = similarity::ClassifyEvidence(minN, in);

  // Paint intervals in display runes: the equal spans (or, at paragraph scale,
  // the anchor runs) and the difference spans of the classification.
  std::vector<similarity::EqualDisplayInterval> eqA, eqB;
  std::vector<similarity::DiffDisplayInterval> diffs;
  // A span that doesn't map is skipped on its own side only. The lists for A and B can therefore
  // differ in length, and entries at the same index need not belong together.
  for (const auto& s : c.EqualSpansA) {
    if (auto d = ToDisplay(a, s.Start, s.End)) eqA.push_back({d->Start, d->End});
  }
  for (const auto& s : c.EqualSpansB) {
    if (auto d = ToDisplay(b, s.Start, s.End)) eqB.push_back({d->Start, d->End});
  }
  // The anchor runs step in only when side A has no mapped equal span and a score exists. The two
  // halves of a run are mapped separately, so one can be kept while the other is dropped.
  if (eqA.empty() && ev) {
    for (const auto& r : ev->AnchorRuns) {
      if (auto d = ToDisplay(a, r.startA, r.endA)) eqA.push_back({d->Start, d->End});
      if (auto d = ToDisplay(b, r.startB, r.endB)) eqB.push_back({d->Start, d->End});
    }
  }
  for (const auto& s : c.DiffSpans) {
    // An empty range marks text found on one side only, and it is not mapped. With StartA = EndA =
    // 5 and B running from 5 to 8, da stays empty and the entry becomes 0, 0 followed by the
    // display range in B. A failed mapping also becomes 0, 0, so diffs keeps one entry for each
    // difference span.
    const auto da = s.EndA > s.StartA ? ToDisplay(a, s.StartA, s.EndA) : std::nullopt;
    const auto db = s.EndB > s.StartB ? ToDisplay(b, s.StartB, s.EndB) : std::nullopt;
    diffs.push_back({da ? da->Start : 0, da ? da->End : 0, db ? db->Start : 0, db ? db->End : 0});
  }
  // Spans on one side are enough to count as paintable.
  const bool hasSpans = !eqA.empty() || !eqB.empty();

  similarity::SegmentMarkInput mi;
  mi.TextA = a;
  mi.TextB = b;
  mi.HasPaintSpans = hasSpans;
  mi.TableRowMatch = table;
  mi.BlockKind = c.BlockKind;
  mi.BodyRange = c.BodyRange;
  std::string mark = similarity::DecideSegmentMark(minN, mi);
  // Must come before the paint plan is built, since the plan takes the final mark. The count
  // passed is the number of classified differences, including those whose ranges became zeros
  // above.
  if (similarity::ShouldDegradeSpanDiffToSpan(mark, static_cast<int>(c.DiffSpans.size()), hasSpans, a, b)) {
    mark = similarity::kMarkSpan;
  }
  // The lengths are counted in runes because the intervals are in display runes. Three characters
  // of three bytes each give a length of 3 here, where the byte size would be 9 and reach past the
  // end of the text.
  const auto plan = similarity::BuildParagraphPaintIR(mark, static_cast<int>(utf8::RuneCount(a)),
                                                      static_cast<int>(utf8::RuneCount(b)), diffs, eqA, eqB);

  const similarity::OverlapResult overlap = similarity::ExtractMatchOverlap(a, b);
  Json out = Json::object();
  out["evidenceTier"] = ev ? ev->Tier : "";
  out["coverage"] = in.Coverage;
  out["overlapRunes"] = overlap.Runes;
  out["matchTier"] = similarity::ClassifyMatchTier(overlap.Runes);
  out["highlight"] = similarity::SyncHighlightForEvidenceTier("", ev ? ev->Tier : "");
  out["classification"] = Json{{"blockKind", c.BlockKind},
                               {"bodyRange", c.BodyRange},
                               {"sentenceSpansA", SpansJson(c.SentenceSpansA)},
                               {"sentenceSpansB", SpansJson(c.SentenceSpansB)},
                               {"equalTextA", c.EqualTextA},
                               {"equalTextB", c.EqualTextB},
                               {"equalSpansA", SpansJson(c.EqualSpansA)},
                               {"equalSpansB", SpansJson(c.EqualSpansB)},
                               {"diffSpans", Json::array()}};
  // The array was created empty above, so a pair without differences prints [] instead of lacking
  // the key. These spans keep the classification's own positions and can differ from the numbers
  // in the paint runs, which follow the display text.
  for (const auto& d : c.DiffSpans) out["classification"]["diffSpans"].push_back(similarity::ToJson(d));
  out["mark"] = mark;
  out["paint"] = plan ? Json{{"version", plan->Version}, {"runsA", RunsJson(plan->RunsA)}, {"runsB", RunsJson(plan->RunsB)}}
                      : Json(nullptr);

  // The cross-format flag acts only here; the score, the mark and the paint plan don't see it.
  const auto hits = similarity::EnrichSentenceHitOffsets(similarity::ExtractSentenceHits(a, b, cross, 0),
                                                         ParagraphOf(a), ParagraphOf(b));
  Json jh = Json::array();
  for (const auto& h : hits) {
    jh.push_back(Json{{"sentA", h.SentAIndex},       {"sentB", h.SentBIndex},   {"score", h.Score},
                      {"preview", h.OverlapPreview}, {"startA", h.LocalStartA}, {"endA", h.LocalEndA},
                      {"startB", h.LocalStartB},     {"endB", h.LocalEndB}});
  }
  out["sentenceHits"] = std::move(jh);

  out["sharedEntityKinds"] = similarity::SharedEntityKindLabels(a, b);
  const auto values = similarity::SharedEntityValues(a, b);
  Json jv = Json::object();
  if (values) {
    for (const auto& [label, list] : *values) jv[label] = list;
  }
  // Null means that no result came back, while a result with no entries prints as {}. Readers of
  // the output can tell the two apart.
  out["sharedEntityValues"] = values ? std::move(jv) : Json(nullptr);
  return out;
}

const Registrar kPresent({"present",
                          "\"<A>\" \"<B>\" [--min-overlap N] [--cross-format] [--table]: evidence class, paint mark "
                          "and runs, sentence hits with offsets, shared entities and values",
                          RunPresent});

}  // namespace
}  // namespace tendra::inspect
