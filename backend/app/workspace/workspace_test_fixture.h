// Small hand-written documents for the display projection tests: paragraphs
// laid out on one clean axis as the normaliser lays them out (FullText joins
// the texts with "\n"; Start/End are its bytes, GlobalStart/End its runes).
#pragma once

#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app::testing {

struct ParaSpec {
  std::string Text;
  std::string PathKey;    // "t/.." for table cells
  bool Heading = false;
  int HeadingLevel = 0;
  std::string BlockType = "paragraph";
  bool TocHint = false;
  std::string SectionID;
};

inline std::vector<normalize::Paragraph> Layout(const std::vector<ParaSpec>& specs, const std::string& side,
                                                int page = 1) {
  std::vector<normalize::Paragraph> out;
  int byte = 0;
  int rune = 0;
  for (size_t i = 0; i < specs.size(); ++i) {
    const auto& s = specs[i];
    normalize::Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = s.Text;
    p.Start = byte;
    p.End = byte + static_cast<int>(s.Text.size());
    p.GlobalStart = rune;
    p.GlobalEnd = rune + static_cast<int>(utf8::RuneCount(s.Text));
    p.BlockID = side + "/b" + std::to_string(i);
    p.NormalizedID = side + "-n" + std::to_string(i);
    p.Page = page + static_cast<int>(i / 4);
    p.PageLabel = std::to_string(p.Page);
    p.PathKey = s.PathKey;
    p.IsHeading = s.Heading;
    p.HeadingLevel = s.HeadingLevel;
    p.BlockType = s.PathKey.starts_with("t/") ? "table" : s.BlockType;
    p.TocHint = s.TocHint;
    p.SectionID = s.SectionID;
    out.push_back(std::move(p));
    byte = out.back().End + 1;
    rune = out.back().GlobalEnd + 1;
  }
  return out;
}

inline compare::SegmentRecord Segment(std::string id, int a, int b, double score, std::string textA,
                                      std::string textB) {
  compare::SegmentRecord r;
  r.ID = std::move(id);
  r.PairID = "pair-1";
  r.SegAIndex = a;
  r.SegBIndex = b;
  r.Score = score;
  r.TextA = std::move(textA);
  r.TextB = std::move(textB);
  r.MatchKind = "confirmed";
  return r;
}

}  // namespace tendra::app::testing
