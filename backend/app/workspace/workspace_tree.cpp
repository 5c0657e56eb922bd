/*
 * Builds the content view of a comparison: keyword evidence with the matches it touches, and a
 * tree of chapters, clusters, paragraphs and sentences. Matches excluded by the tender are
 * filtered out first in both. For the tree, each kept match is assigned to a section of side A,
 * sorted by its paragraph indexes, grouped by cluster and expanded into its sentence hits.
 * Grouping works on pointers into the caller's matches, which must stay in place during the call;
 * the finished nodes are values. Sorting comes before grouping because clusters keep the order in
 * which they are first met.
 */
#include "backend/app/workspace/workspace_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "backend/domain/report/export_file.h"
#include "backend/domain/similarity/focus_keywords.h"

namespace tendra::app {

namespace {

// Skipped when a section is searched by paragraph range. A match that already names this id is
// still grouped under it.
constexpr std::string_view kLeadingSectionID = "s0";

// Filled by position, so the order here has to follow the field order of KeywordOccurrenceDTO.
KeywordOccurrenceDTO toOccurrenceDTO(const similarity::KeywordOccurrence& o) {
  return {o.SegIndex, o.BlockID, o.Page, o.Snippet, o.SentenceIndex, o.LocalStart, o.LocalEnd, o.Excluded};
}

// Returns pointers into matches, in input order; the vector must not be changed while they are in
// use.
std::vector<const MatchAnchorDTO*> keptMatches(const std::vector<MatchAnchorDTO>& matches) {
  std::vector<const MatchAnchorDTO*> out;
  for (const auto& m : matches)
    if (!m.ExcludedByTender) out.push_back(&m);
  return out;
}

// Orders by side A and then side B; the stable sort keeps matches with the same index pair in
// input order.
void sortByIndexes(std::vector<const MatchAnchorDTO*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const MatchAnchorDTO* x, const MatchAnchorDTO* y) {
    if (x->SegAIndex != y->SegAIndex) return x->SegAIndex < y->SegAIndex;
    return x->SegBIndex < y->SegBIndex;
  });
}

// The fields a paragraph node and its sentence nodes share.
ContentTreeNodeDTO matchNode(const MatchAnchorDTO& m, std::string id, const char* kind, std::string_view label,
                             int maxRunes) {
  ContentTreeNodeDTO n;
  n.ID = std::move(id);
  n.Kind = kind;
  // The limit is in runes, so multi-byte characters count once each.
  n.Label = report::trimRunes(label, maxRunes);
  n.MatchID = m.ID;
  n.ClusterID = m.ClusterID;
  n.SegAIndex = m.SegAIndex;
  n.SegBIndex = m.SegBIndex;
  return n;
}

}  // namespace

ContentAlignmentDTO buildContentAlignment(const std::vector<std::string>& focusKeywords,
                                          const normalize::NormalizedDocument* normA,
                                          const normalize::NormalizedDocument* normB,
                                          const std::vector<MatchAnchorDTO>& matches,
                                          const std::vector<SectionAlignmentRef>& alignments) {
  ContentAlignmentDTO out;
  out.KeywordHits = buildKeywordEvidence(focusKeywords, normA, normB, matches);
  // Gives the conditional below an lvalue for a missing document, so the sections of a present one
  // are used without copying them.
  static const std::vector<normalize::Section> kNoSections;
  out.Tree = buildContentTree(normA ? normA->Sections : kNoSections, matches, alignments);
  return out;
}

std::vector<KeywordEvidenceDTO> buildKeywordEvidence(const std::vector<std::string>& focusKeywords,
                                                     const normalize::NormalizedDocument* normA,
                                                     const normalize::NormalizedDocument* normB,
                                                     const std::vector<MatchAnchorDTO>& matches) {
  std::vector<KeywordEvidenceDTO> out;
  const auto hits = similarity::ScanFocusKeywordHits(focusKeywords, normA, normB);
  if (hits.empty()) return out;
  // Maps a side A paragraph to the ids of the kept matches there. The ids are pointers into
  // matches, not copies.
  std::unordered_map<int, std::vector<const std::string*>> byIndexA;
  for (const auto* m : keptMatches(matches)) byIndexA[m->SegAIndex].push_back(&m->ID);

  out.reserve(hits.size());
  for (const auto& h : hits) {
    KeywordEvidenceDTO k;
    k.ID = h.ID;
    k.Keyword = h.Keyword;
    k.Category = h.Category;
    k.Label = h.Label;
    k.MandatoryReview = h.MandatoryReview;
    // A keyword occurring twice in one paragraph would meet the same match twice. The set keeps
    // each id once and puts the ids in string order.
    std::set<std::string> ids;
    for (const auto& o : h.OccurrencesA) {
      k.OccurrencesA.push_back(toOccurrenceDTO(o));
      if (auto it = byIndexA.find(o.SegIndex); it != byIndexA.end())
        for (const auto* id : it->second) ids.insert(*id);
    }
    // Side B occurrences are listed but add no match ids; the link to matches goes through side A
    // paragraphs alone.
    for (const auto& o : h.OccurrencesB) k.OccurrencesB.push_back(toOccurrenceDTO(o));
    k.MatchIDs.assign(ids.begin(), ids.end());
    out.push_back(std::move(k));
  }
  return out;
}

// A title on side B is shown only when it differs from A's. Equal titles, or an empty one on B,
// give A's title alone, and two empty titles give the generic word.
std::string formatChapterLabel(const std::string& titleA, const std::string& titleB) {
  if (!titleB.empty() && titleB != titleA) return titleA + " ↔ " + titleB;
  if (!titleA.empty()) return titleA;
  return "章节";
}

std::vector<ContentTreeNodeDTO> sentenceTreeChildren(const MatchAnchorDTO& m) {
  std::vector<ContentTreeNodeDTO> out;
  out.reserve(m.SentenceHits.size());
  for (size_t i = 0; i < m.SentenceHits.size(); ++i) {
    const auto& h = m.SentenceHits[i];
    // Prefers the overlap text, then side A's sentence, and builds a label from the two sentence
    // indexes only when both are empty.
    std::string label = !h.OverlapPreview.empty() ? h.OverlapPreview
                        : !h.TextA.empty()        ? h.TextA
                                                  : fmt::format("句{} ↔ 句{}", h.SentAIndex, h.SentBIndex);
    // The position in the hit list keeps ids distinct within a match: the first two hits of match
    // m7 become sent-m7-0 and sent-m7-1.
    auto n = matchNode(m, fmt::format("sent-{}-{}", m.ID, i), "sentence", label, kTreeSentenceLabelRunes);
    n.SentAIndex = h.SentAIndex;
    n.SentBIndex = h.SentBIndex;
    out.push_back(std::move(n));
  }
  return out;
}

ContentTreeNodeDTO paragraphTreeNode(const MatchAnchorDTO& m) {
  std::string label = !m.OverlapPreview.empty() ? m.OverlapPreview
                      : !m.TextAPreview.empty() ? m.TextAPreview
                                                : fmt::format("¶{} ↔ ¶{}", m.SegAIndex, m.SegBIndex);
  auto n = matchNode(m, "para-" + m.ID, "paragraph", label, kTreeParagraphLabelRunes);
  n.HighlightLevel = m.HighlightLevel;
  n.Children = sentenceTreeChildren(m);
  // Counts sentence hits at this level, whereas cluster and chapter nodes count matches, so the
  // numbers do not add up from level to level. It is 0 for a match without sentence hits.
  n.MatchCount = static_cast<int>(n.Children.size());
  return n;
}

std::vector<ContentTreeNodeDTO> buildClusterChildren(const std::vector<const MatchAnchorDTO*>& matches) {
  // The hash map has no usable order, so the keys are recorded separately as they first appear and
  // the nodes are emitted in that order.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const MatchAnchorDTO*>> groups;
  for (const auto* m : matches) {
    // The match id in the key gives each unclustered match a group of its own; using the empty
    // ClusterID directly would merge them all into one.
    std::string key = m->ClusterID.empty() ? "solo-" + m->ID : m->ClusterID;
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back(m);
  }
  std::vector<ContentTreeNodeDTO> out;
  out.reserve(order.size());
  for (const auto& key : order) {
    const auto& group = groups.at(key);
    // A group of one gets no cluster level, even when its match has a ClusterID; the paragraph
    // node stands directly under the chapter.
    if (group.size() == 1) {
      out.push_back(paragraphTreeNode(*group.front()));
      continue;
    }
    ContentTreeNodeDTO c;
    c.ID = "cluster-" + key;
    c.Kind = "cluster";
    c.Label = fmt::format("雷同块 ({})", group.size());
    c.ClusterID = key;
    c.MatchCount = static_cast<int>(group.size());
    for (const auto* m : group) c.Children.push_back(paragraphTreeNode(*m));
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::vector<ContentTreeNodeDTO>> buildContentTree(const std::vector<normalize::Section>& sectionsA,
                                                                const std::vector<MatchAnchorDTO>& matches,
                                                                const std::vector<SectionAlignmentRef>& alignments) {
  const auto kept = keptMatches(matches);
  // With no kept match there is no tree at all, which the caller can tell apart from an empty
  // list.
  if (kept.empty()) return std::nullopt;

  std::unordered_map<std::string, const normalize::Section*> sectionByID;
  // try_emplace keeps the first section if an id occurs twice.
  for (const auto& s : sectionsA) sectionByID.try_emplace(s.ID, &s);

  // Section ids in first-seen order, so chapters with equal keys and ids stay put.
  std::vector<std::string> sectionOrder;
  std::unordered_map<std::string, std::vector<const MatchAnchorDTO*>> bySection;
  std::vector<const MatchAnchorDTO*> rest;
  for (const auto* m : kept) {
    std::string id = m->SectionID;
    if (id.empty()) {
      for (const auto& s : sectionsA) {
        if (s.ID == kLeadingSectionID) continue;
        // The range is half-open: a section with ParaStart 10 and ParaEnd 20 takes paragraphs 10
        // to 19. The first section that contains the paragraph wins, so list order matters if
        // ranges overlap.
        if (s.ParaStart <= m->SegAIndex && m->SegAIndex < s.ParaEnd) {
          id = s.ID;
          break;
        }
      }
    }
    if (id.empty()) {
      // Matches outside the searched sections are collected for the chapter of unassigned
      // paragraphs added at the end.
      rest.push_back(m);
      continue;
    }
    auto [it, fresh] = bySection.try_emplace(id);
    if (fresh) sectionOrder.push_back(id);
    it->second.push_back(m);
  }

  std::unordered_map<std::string, const SectionAlignmentRef*> alignmentByA;
  // Plain assignment, so the last alignment for a side A section wins, unlike the section map
  // above.
  for (const auto& a : alignments) alignmentByA[a.SectionAID] = &a;

  // Key is the lowest side A paragraph index among the chapter's matches and serves only for
  // sorting; it is not part of the output.
  struct Chapter {
    int Key = 0;
    ContentTreeNodeDTO Node;
  };
  std::vector<Chapter> chapters;
  for (const auto& id : sectionOrder) {
    auto sec = sectionByID.find(id);
    if (sec == sectionByID.end()) continue;
    auto& list = bySection.at(id);
    // Has to precede the two uses below: front() supplies the chapter's sort key, and
    // buildClusterChildren keeps the order it is given.
    sortByIndexes(list);
    const auto align = alignmentByA.find(id);
    const SectionAlignmentRef* al = align == alignmentByA.end() ? nullptr : align->second;
    ContentTreeNodeDTO n;
    n.ID = "chapter-" + id;
    n.Kind = "chapter";
    // Without an alignment the side B title is empty, so the label is side A's title or the
    // generic word, and SectionBID and TitleScore keep their defaults.
    n.Label = formatChapterLabel(sec->second->Title, al ? al->TitleB : std::string());
    n.SectionAID = id;
    if (al) {
      n.SectionBID = al->SectionBID;
      n.TitleScore = al->TitleScore;
    }
    n.MatchCount = static_cast<int>(list.size());
    n.Children = buildClusterChildren(list);
    chapters.push_back({list.front()->SegAIndex, std::move(n)});
  }
  if (!rest.empty()) {
    sortByIndexes(rest);
    ContentTreeNodeDTO n;
    n.ID = "chapter-unassigned";
    n.Kind = "chapter";
    n.Label = "其他段落";
    n.MatchCount = static_cast<int>(rest.size());
    n.Children = buildClusterChildren(rest);
    // Appended last but sorted like the others: if its first match is in paragraph 3, it comes
    // before a chapter whose first match is in paragraph 8.
    chapters.push_back({rest.front()->SegAIndex, std::move(n)});
  }
  std::stable_sort(chapters.begin(), chapters.end(), [](const Chapter& x, const Chapter& y) {
    if (x.Key != y.Key) return x.Key < y.Key;
    // Ids are compared as strings on equal keys, so chapter-s10 comes before chapter-s2.
    return x.Node.ID < y.Node.ID;
  });
  std::vector<ContentTreeNodeDTO> out;
  out.reserve(chapters.size());
  for (auto& c : chapters) out.push_back(std::move(c.Node));
  return out;
}

}  // namespace tendra::app
