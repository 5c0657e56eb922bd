/*
 * Turns the spans of display matches into marks on paragraph manifests and shifts the marks of
 * table cells into the text of their combined row. Spans are first grouped by the paragraph index
 * they land on, either for the manifests or, when paging, into a map. The row projection groups
 * manifests by table and row, sorts them into reading order, and decides row by row whether the
 * offsets can be computed. A mark that cannot be shifted stays on its own cell, so the projection
 * loses nothing but duplicates.
 */
#include "backend/app/workspace/workspace_marks.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "backend/app/workspace/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"

namespace tendra::app {

namespace {

constexpr const char* kMarkKindMatch = "match";

// Holds references into the match it was made from and must not outlive it.
struct SideOf {
  int segIndex;
  const std::optional<MatchSpanDTO>& primary;
  const std::vector<MatchSpanDTO>& extras;
};

SideOf sideOf(const MatchAnchorDTO& m, bool sideA) {
  if (sideA) return {m.SegAIndex, m.SpanA, m.ExtraSpansA};
  return {m.SegBIndex, m.SpanB, m.ExtraSpansB};
}

// Refuses empty, reversed and negative ranges. The end is not compared with the paragraph's text
// here.
bool validRange(const MatchSpanDTO& s) { return s.LocalStart >= 0 && s.LocalStart < s.LocalEnd; }

DisplayMarkDTO markOf(const MatchSpanDTO& s, const MatchAnchorDTO& m) {
  return {s.LocalStart, s.LocalEnd, kMarkKindMatch, m.ID, m.EvidenceTier};
}

}  // namespace

std::vector<DisplayMarkDTO> mergeDisplayMarks(std::vector<DisplayMarkDTO> marks) {
  if (marks.size() < 2) return marks;
  std::unordered_set<std::string> seen;
  std::vector<DisplayMarkDTO> out;
  out.reserve(marks.size());
  for (auto& m : marks) {
    // The first mark with a given key wins, and its tier with it. The match id stands last in the
    // key, behind the two numbers and the kind.
    if (seen.insert(std::to_string(m.Start) + ":" + std::to_string(m.End) + ":" + m.Kind + ":" + m.MatchID).second)
      out.push_back(std::move(m));
  }
  return out;
}

void writeCellDisplayMarksFromMatches(std::vector<ParagraphManifestDTO>& manifests,
                                      const std::vector<MatchAnchorDTO>& matches, bool sideA) {
  // Returning here leaves marks that are already on the manifests in place.
  if (manifests.empty() || matches.empty()) return;
  std::unordered_map<std::string, int> byBlock;  // first manifest per block id
  for (const auto& man : manifests)
    if (!man.ParseBlockID.empty()) byBlock.try_emplace(man.ParseBlockID, man.Index);
  MarksByIndex marks;
  for (const auto& m : matches) {
    if (m.ExcludedByTender) continue;
    const SideOf s = sideOf(m, sideA);
    int seg = s.segIndex;
    // Without a block id the primary's own SegIndex is not used. Changing seg here also carries
    // along the extras that fall back to it below.
    if (m.IsTableRowMatch && s.primary && !s.primary->ParseBlockID.empty()) seg = s.primary->SegIndex;
    if (s.primary && validRange(*s.primary)) marks[seg].push_back(markOf(*s.primary, m));
    for (const auto& x : s.extras) {
      // A known block id wins over the span's SegIndex. When the block is not among the manifests,
      // a nonzero SegIndex is used as it is, and 0 counts as unset and falls back to the match's
      // segment.
      int target = x.SegIndex;
      if (!x.ParseBlockID.empty()) {
        if (auto it = byBlock.find(x.ParseBlockID); it != byBlock.end())
          target = it->second;
        else if (x.SegIndex == 0)
          target = seg;
      } else if (x.SegIndex == 0) {
        target = seg;
      }
      if (validRange(x)) marks[target].push_back(markOf(x, m));
    }
  }
  // Assigns rather than appends, so a second call replaces the marks of the manifests it hits. The
  // list is passed as a copy, so manifests sharing an index would each receive it.
  for (auto& man : manifests)
    if (auto it = marks.find(man.Index); it != marks.end()) man.Marks = mergeDisplayMarks(it->second);
}

void attachDisplayMarksFromMatches(std::vector<ParagraphManifestDTO>& manifests,
                                   const std::vector<MatchAnchorDTO>& matches, bool sideA) {
  // The marks have to lie on their cells before the projection can move them. With a null cover
  // every row counts as complete, so the manifests should hold whole rows.
  writeCellDisplayMarksFromMatches(manifests, matches, sideA);
  projectDisplayMarksToRowLeadersCovered(manifests, nullptr);
}

MarksByIndex buildMarksByIndex(const std::vector<MatchAnchorDTO>& matches, bool sideA) {
  MarksByIndex out;
  for (const auto& m : matches) {
    if (m.ExcludedByTender) continue;
    const SideOf s = sideOf(m, sideA);
    if (s.primary && validRange(*s.primary)) out[s.segIndex].push_back(markOf(*s.primary, m));
    for (const auto& x : s.extras) {
      // No manifests are at hand to look up a block id, so a span that has one keeps its SegIndex,
      // even 0.
      const int target = (x.SegIndex == 0 && x.ParseBlockID.empty()) ? s.segIndex : x.SegIndex;
      if (validRange(x)) out[target].push_back(markOf(x, m));
    }
  }
  return out;
}

PathCover pathCoverFromNorms(const std::vector<normalize::Paragraph>& paragraphs) {
  PathCover out;
  for (const auto& p : paragraphs) {
    auto key = text::TrimSpace(p.PathKey);
    // This index is later compared with manifest indexes, so both must number the paragraphs
    // alike.
    if (!key.empty()) out.push_back({p.Index, std::string(key)});
  }
  return out;
}

std::string paraPathKey(const ParagraphManifestDTO& m) {
  auto key = text::TrimSpace(m.PathKey);
  if (key.empty()) key = text::TrimSpace(m.ParseBlockID);
  return std::string(key);
}

std::string paraFullBodyForMarkProject(const ParagraphManifestDTO& m) {
  auto body = text::TrimSpace(m.DisplayText);
  if (body.empty()) body = text::TrimSpace(m.Text);
  // A text ending in an ellipsis counts as cut. Its rune count could not give the offsets of the
  // cells after it.
  if (body.ends_with("…") || body.ends_with("...")) return {};
  return std::string(body);
}

std::pair<std::string, bool> paraBodyForRowMark(const ParagraphManifestDTO& m) {
  std::string body = paraFullBodyForMarkProject(m);
  // An empty body with a blank preview is an empty cell of known length 0. An empty body with a
  // preview has text of unknown length and blocks its row. Computed before body is moved out.
  const bool ok = !body.empty() || text::TrimSpace(m.TextPreview).empty();
  return {std::move(body), ok};
}

bool rowMembersCoverFullRow(const std::vector<rowMember>& members, const PathCover* cover, int table, int row) {
  if (cover == nullptr) return true;
  std::unordered_set<int> idx;
  for (const auto& m : members) idx.insert(m.idx);
  size_t counted = 0;
  for (const auto& c : *cover) {
    auto tp = parseTablePathKey(c.PathKey);
    if (!tp || tp->Table != table || tp->Row != row) continue;
    // One covered paragraph without a member is enough to refuse: a cover of 10, 11 and 99 against
    // members 10 and 11 returns false.
    if (!idx.contains(c.Index)) return false;
    ++counted;
  }
  // A larger member count means a member the cover does not know; a count of 0 means the cover
  // does not name the row.
  return counted == members.size() && counted > 0;
}

std::optional<DisplayMarkDTO> remapMarkToCombinedRow(const std::vector<std::vector<rowMember>>& groups,
                                                     int memberIdx, const DisplayMarkDTO& mark) {
  const int s = mark.Start;
  const int e = mark.End;
  if (s < 0 || s >= e) return std::nullopt;
  // Rune offset of the current group in the combined text. It advances past groups with text only,
  // so an empty column adds neither length nor separator.
  int groupStart = 0;
  bool anyGroupBefore = false;
  for (const auto& g : groups) {
    int groupLen = 0;
    bool groupHasBody = false;
    std::optional<int> found;  // offset of the member within the group
    int foundLen = 0;
    for (const auto& m : g) {
      if (m.text.empty()) continue;
      const int len = static_cast<int>(utf8::RuneCount(m.text));
      if (groupHasBody) groupLen += 1;  // the space before it
      // The offset is taken after the joining space and before the member's own length is added.
      if (m.idx == memberIdx && !found) {
        found = groupLen;
        foundLen = len;
      }
      groupLen += len;
      groupHasBody = true;
    }
    if (!groupHasBody) continue;
    if (anyGroupBefore) groupStart += static_cast<int>(utf8::RuneCount(kRowCellSeparator));
    if (found) {
      const int offset = groupStart + *found;
      // Both ends are cut to the member's body. For a body of 7 runes [5, 99) becomes [5, 7); for
      // one of 4 runes [4, 6) becomes empty and gives no mark.
      const int cs = std::min(s, foundLen);
      const int ce = std::max(cs, std::min(e, foundLen));
      if (offset + cs >= offset + ce) return std::nullopt;
      return DisplayMarkDTO{offset + cs, offset + ce, mark.Kind, mark.MatchID, mark.EvidenceTier};
    }
    groupStart += groupLen;
    anyGroupBefore = true;
  }
  return std::nullopt;
}

void projectDisplayMarksToRowLeadersCovered(std::vector<ParagraphManifestDTO>& manifests, const PathCover* cover) {
  if (manifests.empty()) return;
  std::unordered_map<int, size_t> byIndex;
  for (size_t i = 0; i < manifests.size(); ++i) byIndex.try_emplace(manifests[i].Index, i);

  std::map<std::pair<int, int>, std::vector<rowMember>> rows;
  for (const auto& man : manifests) {
    auto tp = parseTablePathKey(paraPathKey(man));
    if (!tp) continue;
    auto [body, ok] = paraBodyForRowMark(man);
    rows[{tp->Table, tp->Row}].push_back({man.Index, tp->Col, tp->Para, std::move(body), ok});
  }
  if (rows.empty()) return;

  struct RowInfo {
    int leader = 0;
    bool projected = false;
    std::vector<std::vector<rowMember>> groups;
  };
  std::vector<RowInfo> infos;
  infos.reserve(rows.size());
  std::unordered_map<int, size_t> rowOfMember;  // member index -> infos position
  for (auto& [key, members] : rows) {
    // The index breaks ties, so the order, and with it the leader, does not depend on how equal
    // keys were sorted.
    std::sort(members.begin(), members.end(), [](const rowMember& a, const rowMember& b) {
      return std::tie(a.col, a.para, a.idx) < std::tie(b.col, b.para, b.idx);
    });
    bool layable = true;
    for (size_t i = 0; i < members.size(); ++i) {
      if (!members[i].bodyOK) layable = false;
      // A step such as column 0 to column 2 means a cell between them is not here, so the offsets
      // after it are unknown.
      if (i > 0 && members[i].col != members[i - 1].col && members[i].col != members[i - 1].col + 1)
        layable = false;
    }
    RowInfo info;
    info.leader = members.front().idx;
    info.projected = layable && rowMembersCoverFullRow(members, cover, key.first, key.second);
    if (info.projected) {
      for (const auto& m : members) {
        // Relies on the sort above: a change of column opens a new group.
        if (info.groups.empty() || info.groups.back().front().col != m.col) info.groups.emplace_back();
        info.groups.back().push_back(m);
      }
    }
    // infos.size() is the position the entry pushed next will take, so this has to run before the
    // push.
    for (const auto& m : members) rowOfMember.try_emplace(m.idx, infos.size());
    infos.push_back(std::move(info));
  }

  struct pendingMark {
    int leader = 0;
    DisplayMarkDTO mark;
  };
  std::vector<pendingMark> pending;
  for (auto& man : manifests) {
    if (man.Marks.empty()) continue;
    auto r = rowOfMember.find(man.Index);
    if (r == rowOfMember.end()) continue;
    const RowInfo& info = infos[r->second];
    // The leader's text opens the combined row, so its marks already have the right offsets.
    if (!info.projected || info.leader == man.Index) continue;
    std::vector<DisplayMarkDTO> kept;
    for (const auto& mk : man.Marks) {
      if (auto moved = remapMarkToCombinedRow(info.groups, man.Index, mk))
        pending.push_back({info.leader, std::move(*moved)});
      else
        kept.push_back(mk);
    }
    man.Marks = std::move(kept);
  }
  // Moved marks go behind the leader's own, so the leader's own mark survives the merge when two
  // become identical.
  for (auto& p : pending)
    if (auto it = byIndex.find(p.leader); it != byIndex.end()) manifests[it->second].Marks.push_back(std::move(p.mark));
  for (auto& man : manifests)
    if (man.Marks.size() > 1) man.Marks = mergeDisplayMarks(std::move(man.Marks));
}

}  // namespace tendra::app
