// The page's TypeScript interfaces of the wire records must declare exactly the
// keys the records' descriptions write, each with the same JSON kind: a field
// added on one side only fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/services/settings_service.h"
#include "backend/app/wire/compare_dto.h"
#include "backend/app/wire/compare_result_dto.h"
#include "backend/app/wire/document_structure_dto.h"
#include "backend/app/wire/format_compare_dto.h"
#include "backend/app/wire/image_compare_dto.h"
#include "backend/app/wire/library_dto.h"
#include "backend/app/wire/table_row_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/app/workspace/image_preview.h"
#include "backend/app/workspace/workspace_assembly.h"
#include "backend/base/fileio.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/project/project.h"
#include "backend/infra/event/shell_bus.h"

namespace tendra::app {
namespace {

// key -> kind ("string", "number", "boolean", "list", "object"; "any" on the
// C++ side for a member passed through as JSON).
using Keys = std::map<std::string, std::string>;

// The kinds come from the type alone, without a record value, so a field's presence here cannot
// depend on what a record holds.
template <json::Described T>
Keys Described() {
  Keys out;
  for (const auto& k : json::Kinds<T>()) out[k.key] = k.kind;
  return out;
}

// The wire records the page declares, under their TypeScript names.
std::map<std::string, Keys> DescribedRecords() {
  // The left-hand names are looked up among the page's interfaces and need not equal the C++ type:
  // FormatCompareDTO stands for FormatCompareRecordDTO. A record is checked only if it is listed
  // here; an interface without an entry is not reported.
  return {
      {"ExclusionRefDTO", Described<project::ExclusionRef>()},
      {"ProjectSettingsDTO", Described<project::ProjectSettings>()},
      {"ProjectDTO", Described<ProjectDTO>()},
      {"DocumentDTO", Described<DocumentDTO>()},
      {"DocumentFigureDTO", Described<DocumentFigureDTO>()},
      {"DocumentPreviewInfoDTO", Described<DocumentPreviewInfoDTO>()},
      {"DocumentPreviewDTO", Described<DocumentPreviewDTO>()},
      {"DocumentStructureSectionDTO", Described<DocumentStructureSectionDTO>()},
      {"DocumentStructureParagraphDTO", Described<DocumentStructureParagraphDTO>()},
      {"DocumentStructureBlockSegDTO", Described<DocumentStructureBlockSegDTO>()},
      {"DocumentStructureDTO", Described<DocumentStructureDTO>()},
      {"ReferenceDocumentDTO", Described<ReferenceDocumentDTO>()},
      {"ReferenceParagraphDTO", Described<ReferenceParagraphDTO>()},
      {"AppSettingsDTO", Described<AppSettingsDTO>()},
      {"DataDirPreviewDTO", Described<DataDirPreviewDTO>()},
      {"DataMigrationResultDTO", Described<DataMigrationResultDTO>()},
      {"UpdateCheckDTO", Described<UpdateCheckDTO>()},
      {"UpdateProgressEventDTO", Described<UpdateProgressEventDTO>()},
      {"CompareConfigDTO", Described<CompareConfigDTO>()},
      {"CompareRequestDTO", Described<CompareRequestDTO>()},
      {"JobStatusDTO", Described<JobStatusDTO>()},
      {"CompareJobSummaryDTO", Described<CompareJobSummaryDTO>()},
      {"ProjectCardSummaryDTO", Described<ProjectCardSummaryDTO>()},
      {"PairScoreDTO", Described<PairScoreDTO>()},
      {"DimensionScoresDTO", Described<DimensionScoresDTO>()},
      {"PairSummaryDTO", Described<PairSummaryDTO>()},
      {"MatrixCellDTO", Described<MatrixCellDTO>()},
      {"DocSummaryDTO", Described<DocSummaryDTO>()},
      {"SameFilePairDTO", Described<SameFilePairDTO>()},
      {"TenderExclusionStatsDTO", Described<TenderExclusionStatsDTO>()},
      {"LeftOutDocumentDTO", Described<compare::LeftOutDocument>()},
      {"FailedPairDTO", Described<compare::FailedPair>()},
      {"CompareResultDTO", Described<CompareResultDTO>()},
      {"MetadataRecordDTO", Described<MetadataRecordDTO>()},
      {"MatchSpanDTO", Described<MatchSpanDTO>()},
      {"TableRowKeyDTO", Described<TableRowKeyDTO>()},
      {"SentenceHitDTO", Described<SentenceHitDTO>()},
      {"DiffSpanDTO", Described<DiffSpanDTO>()},
      {"EvidenceRuneSpanDTO", Described<EvidenceRuneSpanDTO>()},
      {"MatchMarkDTO", Described<MatchMarkDTO>()},
      {"PaintRunDTO", Described<PaintRunDTO>()},
      {"PaintIRDTO", Described<PaintIRDTO>()},
      {"EvidencePagesDTO", Described<EvidencePagesDTO>()},
      {"EvidenceSpanRefDTO", Described<EvidenceSpanRefDTO>()},
      {"MatchEvidenceDTO", Described<MatchEvidenceDTO>()},
      {"MatchAnchorDTO", Described<MatchAnchorDTO>()},
      {"EvidenceRecordDTO", Described<EvidenceRecordDTO>()},
      {"TableViewCellDTO", Described<TableViewCellDTO>()},
      {"TableRowViewRowDTO", Described<TableRowViewRowDTO>()},
      {"TableRowViewDTO", Described<TableRowViewDTO>()},
      {"FormatDimensionDTO", Described<FormatDimensionDTO>()},
      {"FormatCountDTO", Described<FormatCountDTO>()},
      {"FormatDocSummaryDTO", Described<FormatDocSummaryDTO>()},
      {"FormatCompareDTO", Described<FormatCompareRecordDTO>()},
      {"ImageMatchDTO", Described<ImageMatchDTO>()},
      {"ImageCompareDTO", Described<ImageCompareDTO>()},
      {"ImagePreviewDTO", Described<ImagePreviewDTO>()},
      {"DisplayMarkDTO", Described<DisplayMarkDTO>()},
      {"TableCellDTO", Described<TableCellDTO>()},
      {"SentenceUnitDTO", Described<SentenceUnitDTO>()},
      {"TocEntryDTO", Described<TocEntryDTO>()},
      {"TocBlockDTO", Described<TocBlockDTO>()},
      {"ParagraphManifestDTO", Described<ParagraphManifestDTO>()},
      {"DocumentPreviewMetaDTO", Described<DocumentPreviewMetaDTO>()},
      {"PairTenderExclusionDTO", Described<PairTenderExclusionDTO>()},
      {"OutlineSectionDTO", Described<OutlineSectionDTO>()},
      {"PairWorkspaceDTO", Described<PairWorkspaceDTO>()},
      {"DocumentParseProgressEvent", Described<event::DocumentParseProgressEvent>()},
      {"DocumentParsedEvent", Described<event::DocumentParsedEvent>()},
  };
}

// Works on the half-open range from b to e, so a blank input ends with b equal to e and gives an
// empty string. The casts matter because isspace is undefined for negative values, which bytes of
// UTF-8 text can be as plain char.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The source without // and /* */ comments.
std::string StripComments(std::string_view src) {
  std::string out;
  for (size_t i = 0; i < src.size(); ++i) {
    if (src.compare(i, 2, "//") == 0) {
      while (i < src.size() && src[i] != '\n') ++i;
      // The skipped line end is put back because Interfaces also ends a member at a newline;
      // without it two lines could run together.
      out += '\n';
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      // A comment that is never closed swallows the rest of the source.
      if (i == std::string_view::npos) break;
      // find returns the position of the star; this step and the loop's own increment together
      // pass both closing characters.
      ++i;
    } else {
      out += src[i];
    }
  }
  return out;
}

// Kinds of the sources' `export type` aliases.
using Aliases = std::map<std::string, std::string>;

// The JSON kind a TypeScript member type admits, null and undefined aside.
std::string KindOfType(std::string type, const Aliases& aliases) {
  // Splits the type at its outermost bars, then collects the kinds of the parts in a set. For
  // "number[] | null" the parts are "number[]" and "null"; the second is skipped, and the set
  // {list} gives "list".
  std::vector<std::string> parts;
  int depth = 0;
  std::string cur;
  for (char c : type) {
    if (c == '{' || c == '(' || c == '<' || c == '[') ++depth;
    if (c == '}' || c == ')' || c == '>' || c == ']') --depth;
    // A bar inside brackets belongs to a nested type, so "{ x: string | null }" stays one part.
    if (c == '|' && depth == 0) {
      parts.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(Trim(cur));
  std::set<std::string> kinds;
  for (const auto& p : parts) {
    // An empty part arises when a union begins with a bar, as unions written over several lines
    // often do.
    if (p.empty() || p == "null" || p == "undefined") continue;
    // Aliases are tried first, since a name found nowhere ends as "object" in the last branch
    // below.
    if (auto a = aliases.find(p); a != aliases.end()) {
      kinds.insert(a->second);
      continue;
    }
    // The list test must precede the string test: a type such as "x"[] with its quotes also starts
    // with a quote.
    if (p.ends_with("[]") || p.starts_with("Array<")) kinds.insert("list");
    else if (p == "string" || p.starts_with("\"")) kinds.insert("string");
    else if (p == "number") kinds.insert("number");
    else if (p == "boolean") kinds.insert("boolean");
    else if (p == "unknown") kinds.insert("any");
    else kinds.insert("object");
  }
  // Parts of the same kind collapse, so a union of string literals is "string". Both "string |
  // number" and a type of nothing but null give "mixed".
  return kinds.size() == 1 ? *kinds.begin() : "mixed";
}

// Every exported interface of the source: its declared members (index
// signatures aside) with their kinds.
std::map<std::string, Keys> Interfaces(std::string_view raw) {
  // Comments go first because a brace, semicolon or heading inside one would mislead the searches
  // below.
  const std::string src = StripComments(raw);
  // Aliases are gathered before any interface is read, so an interface may use one declared
  // further down. They cover this source only: an alias imported from another file counts as
  // "object".
  Aliases aliases;
  const std::string_view alias = "export type ";
  for (size_t at = src.find(alias); at != std::string::npos; at = src.find(alias, at + 1)) {
    const size_t eq = src.find('=', at);
    const size_t end = src.find(';', eq);
    if (eq == std::string::npos || end == std::string::npos) break;
    // The alias map is passed while it is still being filled, so an alias built on another takes
    // over its kind only if that other one stands earlier.
    aliases[Trim(std::string_view(src).substr(at + alias.size(), eq - at - alias.size()))] =
        KindOfType(src.substr(eq + 1, end - eq - 1), aliases);
  }
  std::map<std::string, Keys> out;
  const std::string_view head = "export interface ";
  for (size_t at = src.find(head); at != std::string::npos; at = src.find(head, at + 1)) {
    const size_t nameStart = at + head.size();
    const size_t open = src.find('{', nameStart);
    const std::string name = Trim(std::string_view(src).substr(nameStart, open - nameStart));
    // The entry is created before any member is read, so an interface without members is still
    // known by name.
    Keys& keys = out[name];
    int depth = 0;
    std::string member;
    // Collects characters until a member ends at depth 0. In "nested?: { x: number; y: string } |
    // null;" the inner semicolon lies at depth 1 and does not split the member.
    for (size_t i = open + 1; i < src.size(); ++i) {
      const char c = src[i];
      // This test runs before the depth is changed, so a closing brace seen at depth 0 is the
      // interface's own and ends the scan.
      if (depth == 0 && (c == ';' || c == '\n' || c == '}')) {
        const std::string m = Trim(member);
        member.clear();
        // Empty members are normal: after "a: Mode;" the newline ends a second, blank one. A
        // leading bracket marks an index signature, which names no key.
        if (!m.empty() && !m.starts_with("[")) {
          // The first colon separates key and type; later ones belong to nested types.
          const size_t colon = m.find(':');
          std::string key = Trim(std::string_view(m).substr(0, colon));
          // Optional members are compared like required ones, so only the mark is dropped: "b?"
          // becomes "b".
          if (key.ends_with("?")) key.pop_back();
          keys[key] = KindOfType(m.substr(colon + 1), aliases);
        }
        if (c == '}') break;
        continue;
      }
      if (c == '{' || c == '(' || c == '<' || c == '[') ++depth;
      if (c == '}' || c == ')' || c == '>' || c == ']') --depth;
      member += c;
    }
  }
  return out;
}

// The differences between a record's description and its interface, one line each.
std::vector<std::string> Differences(const std::string& name, const Keys& described, const Keys& declared) {
  std::vector<std::string> out;
  // The first pass finds missing keys and differing kinds, the second finds keys only the page
  // has. "any" on either side accepts every kind, while a declared "mixed" is reported against a
  // described "string" or "list".
  for (const auto& [key, kind] : described) {
    auto it = declared.find(key);
    if (it == declared.end()) {
      out.push_back(name + "." + key + ": written by the back end, not declared on the page");
    } else if (kind != "any" && it->second != "any" && kind != it->second) {
      out.push_back(name + "." + key + ": written as " + kind + ", declared as " + it->second);
    }
  }
  for (const auto& [key, kind] : declared)
    if (!described.contains(key)) out.push_back(name + "." + key + ": declared on the page, never written");
  return out;
}

TEST(PageTypes, EveryDescribedRecordMatchesItsInterface) {
  std::map<std::string, Keys> declared;
  for (const char* file : {"frontend/src/api/types.ts", "frontend/src/workspace/types.ts"}) {
    auto text = fileio::ReadFile(std::string(TEST_SOURCE_ROOT) + "/" + file);
    // Stops at once, since a file that cannot be read would otherwise show up as a long list of
    // missing interfaces.
    ASSERT_TRUE(text) << file;
    // merge keeps the entry already present, so an interface declared in both files is checked as
    // api/types.ts has it.
    declared.merge(Interfaces(*text));
  }
  // Problems are collected and reported together, so one run shows every mismatch.
  std::vector<std::string> problems;
  for (const auto& [name, keys] : DescribedRecords()) {
    auto it = declared.find(name);
    if (it == declared.end()) {
      problems.push_back(name + ": no interface on the page");
      continue;
    }
    for (auto& d : Differences(name, keys, it->second)) problems.push_back(std::move(d));
  }
  std::string report;
  for (const auto& p : problems) report += p + "\n";
  EXPECT_TRUE(problems.empty()) << report;
}

// Runs the parser and the comparison on a small source with known differences, because a parser
// that missed members or kinds could let the test above pass wrongly.
TEST(PageTypes, TheCheckSeesAddedAndMissingKeysAndKinds) {
  const auto declared = Interfaces(R"(
    export type Mode = "x" | "y";
    export interface R {
      a: Mode; // note
      b?: number[] | null;
      nested?: { x: number; y: string } | null;
      [key: string]: unknown;
    })");
  ASSERT_TRUE(declared.contains("R"));
  // Mode resolves through its alias to "string", null is ignored for b and nested, and the index
  // signature leaves no key.
  EXPECT_EQ(declared.at("R"), (Keys{{"a", "string"}, {"b", "list"}, {"nested", "object"}}));
  const Keys described{{"a", "number"}, {"b", "list"}, {"c", "string"}};
  // The order is fixed: first the described keys in map order (a, c), then those only declared
  // (nested). b agrees and gives no line.
  EXPECT_EQ(Differences("R", described, declared.at("R")),
            (std::vector<std::string>{"R.a: written as number, declared as string",
                                      "R.c: written by the back end, not declared on the page",
                                      "R.nested: declared on the page, never written"}));
}

}  // namespace
}  // namespace tendra::app
