/*
 * Builds two of the pair workspace's results: the review list made from stored segments, and the
 * clue summary made from matches plus that list. Both take shared values from
 * similarity::SharedEntityValues. The review builder flattens each one to a "label：value" string,
 * and buildCollusionClues splits those strings again, so the two functions must agree on the
 * separator. ClueGroups then merges hits from matches and reviews under one label and value, and
 * sorts them by kind and hit count. Nothing is kept between calls.
 */
#include "backend/app/workspace/workspace_clues.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "backend/base/text.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/domain/report/export_file.h"
#include "backend/domain/similarity/entity_scan.h"

namespace tendra::app {

namespace {

// A fullwidth colon takes three bytes in UTF-8, so code that splits on it must skip size() bytes,
// not one.
constexpr std::string_view kValueSeparator = "：";

// Cleans each distinct stored text once per call.
class MarkupCleaner {
 public:
  const std::string& operator()(const std::string& raw) {
    auto it = done_.find(raw);
    if (it == done_.end()) it = done_.emplace(raw, parse::StripLegacyMarkup(raw)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> done_;
};

struct SidePage {
  int Page = 0;
  std::string Label;
};

// Looks up by the Index field, not by position in the list. With no such paragraph the page is 0
// and the label empty.
SidePage pageOf(const std::vector<normalize::Paragraph>& paragraphs, int index) {
  for (const auto& p : paragraphs)
    if (p.Index == index) return {p.Page, p.PageLabel};
  return {};
}

// Groups keyed by label and value, in the order they were first met.
class ClueGroups {
 public:
  // index_ maps the pair to its position in groups_, and ranks_ grows in step with groups_.
  // ReviewOnly is set by the first review hit and never cleared, so a group hit by both a match
  // and a review carries it too.
  void Hit(const std::string& label, const std::string& value, bool fromReview) {
    if (value.empty()) return;
    auto [it, fresh] = index_.try_emplace({label, value}, groups_.size());
    if (fresh) {
      const auto kind = entityClueKindForLabel(label);
      groups_.push_back({std::string(kind.Kind), label, value, 0, false});
      ranks_.push_back(kind.Rank);
    }
    auto& g = groups_[it->second];
    ++g.HitCount;
    if (fromReview) g.ReviewOnly = true;
  }

  // Sorts positions rather than the groups, because ranks_ is parallel to groups_ and would fall
  // out of step. Ties keep the order of first meeting. The groups are moved out, hence the call on
  // an rvalue.
  std::vector<EntityClueGroupDTO> Ordered() && {
    std::vector<size_t> order(groups_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      if (ranks_[x] != ranks_[y]) return ranks_[x] < ranks_[y];
      return groups_[x].HitCount > groups_[y].HitCount;
    });
    std::vector<EntityClueGroupDTO> out;
    out.reserve(order.size());
    for (size_t i : order) out.push_back(std::move(groups_[i]));
    return out;
  }

 private:
  std::map<std::pair<std::string, std::string>, size_t> index_;
  std::vector<EntityClueGroupDTO> groups_;
  std::vector<int> ranks_;
};

}  // namespace

// Labels must match exactly. An unknown label gets rank 9, which sorts it behind the six known
// kinds. The returned Kind views a string literal, so it outlives the call.
EntityClueKind entityClueKindForLabel(std::string_view label) {
  static constexpr std::pair<std::string_view, EntityClueKind> kKinds[] = {
      {"公司", {"company", 0}}, {"人员", {"person", 1}},  {"电话", {"phone", 2}},
      {"信用代码", {"credit_code", 3}}, {"身份证", {"id_card", 4}}, {"地址", {"address", 5}},
  };
  for (const auto& [l, kind] : kKinds)
    if (l == label) return kind;
  return {"other", 9};
}

std::optional<std::vector<EntityReviewDTO>> buildWorkspaceEntityReviews(
    const std::vector<compare::SegmentRecord>& segments, const std::vector<normalize::Paragraph>& paragraphsA,
    const std::vector<normalize::Paragraph>& paragraphsB) {
  if (segments.empty()) return std::nullopt;
  std::vector<const compare::SegmentRecord*> order;
  order.reserve(segments.size());
  for (const auto& s : segments) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [](const compare::SegmentRecord* x, const compare::SegmentRecord* y) {
    if (x->Score != y->Score) return x->Score > y->Score;
    return x->SegAIndex < y->SegAIndex;
  });

  MarkupCleaner clean;
  std::vector<EntityReviewDTO> out;
  out.reserve(order.size());
  for (const auto* s : order) {
    EntityReviewDTO r;
    r.ID = s->ID;
    r.SegAIndex = s->SegAIndex;
    r.SegBIndex = s->SegBIndex;
    r.Score = s->Score;
    r.TextA = clean(s->TextA);
    r.TextB = clean(s->TextB);
    // Entities are sought in the cleaned texts, so leftover markup cannot split or hide a value.
    if (const auto shared = similarity::SharedEntityValues(r.TextA, r.TextB)) {
      for (const auto& [label, values] : *shared)
        for (const auto& v : values) r.SharedValues.push_back(label + std::string(kValueSeparator) + v);
    }
    r.EntityKinds = similarity::SharedEntityKindLabels(r.TextA, r.TextB);
    r.TextAPreview = report::trimRunes(r.TextA, kEntityReviewPreviewRunes);
    r.TextBPreview = report::trimRunes(r.TextB, kEntityReviewPreviewRunes);
    auto pageA = pageOf(paragraphsA, s->SegAIndex);
    auto pageB = pageOf(paragraphsB, s->SegBIndex);
    r.PageA = pageA.Page;
    r.PageLabelA = std::move(pageA.Label);
    r.PageB = pageB.Page;
    r.PageLabelB = std::move(pageB.Label);
    out.push_back(std::move(r));
  }
  return out;
}

CollusionCluesDTO buildCollusionClues(const std::vector<MatchAnchorDTO>& matches,
                                      const std::vector<EntityReviewDTO>& reviews,
                                      const std::vector<std::string>& metadataFlags, std::string_view formatA,
                                      std::string_view formatB, const ImageCompareDTO& images) {
  CollusionCluesDTO out;
  ClueGroups groups;
  for (const auto& m : matches) {
    if (m.ExcludedByTender || m.EntityKinds.empty()) continue;
    // Counted before the values are looked up, so a match that has kinds but shares no value still
    // raises this count without making a group.
    ++out.ConfirmedEntityCount;
    const auto shared = similarity::SharedEntityValues(m.TextA, m.TextB);
    if (!shared) continue;
    for (const auto& [label, values] : *shared)
      for (const auto& v : values) groups.Hit(label, v, false);
  }
  for (const auto& r : reviews) {
    for (const auto& s : r.SharedValues) {
      // Splits at the first separator, so a value may contain one itself: "地址：路：号" gives the label
      // 地址 and the value 路：号.
      const size_t at = s.find(kValueSeparator);
      if (at == std::string::npos) continue;
      groups.Hit(s.substr(0, at), s.substr(at + kValueSeparator.size()), true);
    }
  }
  out.EntityGroups = std::move(groups).Ordered();
  out.ReviewCount = static_cast<int>(reviews.size());
  out.MetadataFlags = metadataFlags;
  out.ImageExactCount = images.ExactCount;
  out.ImageSimilarCount = images.SimilarCount;
  out.FormatAdvice = formatAdvice(formatA, formatB);
  return out;
}

std::string formatAdvice(std::string_view formatA, std::string_view formatB) {
  const std::string a = text::AsciiLower(formatA);
  const std::string b = text::AsciiLower(formatB);
  // Only pdf with pdf and pdf with docx give advice. A pair such as doc and pdf falls through to
  // the empty string.
  if (a == "pdf" && b == "pdf") return "双方均为 PDF：查重完整度低于 DOCX 文档，建议改用 DOCX 重新分析。";
  if ((a == "pdf" && b == "docx") || (a == "docx" && b == "pdf")) {
    const auto upper = [](const std::string& f) { return f == "pdf" ? std::string("PDF") : std::string("DOCX"); };
    return "混合格式（" + upper(a) + " ↔ " + upper(b) +
           "）：查重结论以 DOCX 侧为准，PDF 侧可能漏检，建议双方均使用 DOCX。";
  }
  return "";
}

}  // namespace tendra::app
