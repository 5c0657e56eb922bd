/*
 * Pairs the sections of two bids by title and then measures how much of each paired section of A
 * was matched. Alignment filters both lists, scores all combinations, sorts the candidates and
 * takes them greedily, so the sort order decides who gets a contested partner. The pairs hold
 * copies of their sections, and the statistics step works from those copies and A's paragraph
 * list, keeping the order of the pairs it is given.
 */
#include "backend/domain/similarity/section_align.h"

#include <algorithm>

#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/sections.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::similarity {
namespace {

bool takesPart(const normalize::Section& s) {
  return s.ID != "s0" && s.Kind != "catalog" && s.Title != "全文" && s.Title != "文首" && s.Title != "目录";
}

// Returns pointers into the caller's vector, valid only while that vector stays alive and
// unchanged.
std::vector<const normalize::Section*> eligible(const std::vector<normalize::Section>& sections) {
  std::vector<const normalize::Section*> out;
  for (const normalize::Section& s : sections) {
    if (takesPart(s)) out.push_back(&s);
  }
  return out;
}

}  // namespace

double sectionTitleScore(std::string_view a, std::string_view b) {
  const std::string na = normalize::NormalizeSectionTitle(a);
  const std::string nb = normalize::NormalizeSectionTitle(b);
  if (na.empty() || nb.empty()) return 0;
  if (na == nb) return 1;
  return std::max(ngram::JaccardText(na, nb, 3), ngram::OverlapText(na, nb, 3));
}

std::vector<SectionPair> AlignSections(const std::vector<normalize::Section>& a,
                                       const std::vector<normalize::Section>& b) {
  const auto sa = eligible(a);
  const auto sb = eligible(b);
  if (sa.empty() || sb.empty()) return {};
  struct Candidate {
    size_t i = 0;
    size_t j = 0;
    double score = 0;
  };
  std::vector<Candidate> cands;
  for (size_t i = 0; i < sa.size(); ++i) {
    for (size_t j = 0; j < sb.size(); ++j) {
      const double s = sectionTitleScore(sa[i]->Title, sb[j]->Title);
      if (s >= kSectionTitleMinScore) cands.push_back({i, j, s});
    }
  }
  std::stable_sort(cands.begin(), cands.end(), [&](const Candidate& x, const Candidate& y) {
    if (x.score != y.score) return x.score > y.score;
    if (sa[x.i]->ParaStart != sa[y.i]->ParaStart) return sa[x.i]->ParaStart < sa[y.i]->ParaStart;
    return sb[x.j]->ParaStart < sb[y.j]->ParaStart;
  });
  std::vector<bool> usedA(sa.size()), usedB(sb.size());
  std::vector<SectionPair> out;
  // Greedy, not the largest pairing: with a1-b1 at 0.9, a1-b2 and a2-b1 at 0.8, the first is taken
  // and a2 and b2 stay single.
  for (const Candidate& c : cands) {
    if (usedA[c.i] || usedB[c.j]) continue;
    usedA[c.i] = usedB[c.j] = true;
    out.push_back({*sa[c.i], *sb[c.j], c.score});
  }
  std::stable_sort(out.begin(), out.end(), [](const SectionPair& x, const SectionPair& y) {
    return x.SectionA.ParaStart < y.SectionA.ParaStart;
  });
  return out;
}

std::vector<SectionDupStat> AggregateSectionDupStats(const std::vector<SectionPair>& pairs,
                                                     const std::vector<normalize::Paragraph>& parasA,
                                                     const std::set<int>& matchedA) {
  std::vector<SectionDupStat> out;
  const long long count = static_cast<long long>(parasA.size());
  for (const SectionPair& pair : pairs) {
    // ParaEnd is the position after the section's last paragraph: the next
    // section's heading sits there and belongs to that section.
    const long long from = std::max<long long>(pair.SectionA.ParaStart, 0);
    // Cuts an open end to the list: with 8 paragraphs, [6, 99) becomes [6, 8).
    const long long to = std::min<long long>(pair.SectionA.ParaEnd, count);
    int compared = 0;
    int matched = 0;
    for (long long pos = from; pos < to; ++pos) {
      const normalize::Paragraph& p = parasA[static_cast<size_t>(pos)];
      if (normalize::SkipCompareParagraph(p)) continue;
      ++compared;
      // matchedA holds Index values, which may differ from list positions, so pos must not be
      // looked up here.
      if (matchedA.contains(p.Index)) ++matched;
    }
    // Also keeps the division below from a zero divisor: one matched paragraph means at least one
    // compared.
    if (matched == 0) continue;
    out.push_back({pair.SectionA.ID, pair.SectionA.Title, pair.SectionB.ID, pair.SectionB.Title, pair.TitleScore,
                   matched, static_cast<double>(matched) / compared});
  }
  return out;
}

}  // namespace tendra::similarity
