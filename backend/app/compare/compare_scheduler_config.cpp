// The configuration of an analysis the front end starts: always the strict tier
// over every pair; the project's stored thresholds, then the request's values,
// may move single thresholds; exclusion references become exact texts, hashes
// and template substrings.
#include <algorithm>

#include "backend/app/compare/compare_scheduler.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/engine/clean.h"
#include "backend/domain/normalize/cleaner.h"

namespace tendra::app {

namespace {

// Display texts this long become template substrings too.
constexpr size_t kMinSubstringRunes = 30;

// T is deduced from both arguments, so a config field and its source field must have exactly the
// same type or the call does not compile.
template <typename T>
void takePositive(T& into, T value) {
  // Zero and negative values mean "not set" and leave the lower layer's value alone, so no caller
  // can set a threshold to 0 this way.
  if (value > 0) into = value;
}

void addOnce(std::vector<std::string>& list, std::string value) {
  // The linear search keeps the order of first appearance, which a set would lose.
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

// Built without a project, so stored project thresholds never show here. The mode is named in the
// result: a request that sends it back unchanged has a non-empty AnalysisMode, and
// applyProductThresholds then skips the project's values.
CompareConfigDTO CompareScheduler::GetDefaultConfig() const {
  compare::Config c = compare::DefaultConfig();
  compare::ApplyAnalysisMode(&c, compare::kModeStrict);
  CompareConfigDTO out;
  out.SimHashMaxDistance = c.SimHashMaxDistance;
  out.MinHashThreshold = c.MinHashThreshold;
  out.NgramThreshold = c.NgramThreshold;
  out.MaxDiffPairs = c.MaxDiffPairs;
  out.IgnoreHeaders = c.NormalizeOptions.IgnoreHeaders;
  out.AnalysisMode = std::string(compare::kModeStrict);
  out.SegmentMatchThreshold = c.SegmentMatchThreshold;
  out.MinOverlapRunes = c.MinOverlapRunes;
  out.MinMergedSpanRunes = c.MinMergedSpanRunes;
  out.EnableExactRunsPass = c.EnableExactRunsPass;
  out.EnableTableRowMatch = c.EnableTableRowMatch;
  return out;
}

compare::Config toCompareConfig(const CompareConfigDTO& req) {
  compare::Config c = compare::DefaultConfig();
  // With a null project the layers are the defaults, the strict tier and then the request.
  applyProductThresholds(&c, nullptr, req);
  return c;
}

// Later layers win. With a project MinOverlapRunes of 20, a request that names no mode and sends 0
// ends at 20, and one that sends 12 ends at 12. If the request names a mode, the 20 is skipped and
// a 0 leaves the strict tier's value.
void applyProductThresholds(compare::Config* c, const project::ProjectSettings* project,
                            const CompareConfigDTO& req) {
  if (c == nullptr) return;
  compare::ApplyAnalysisMode(c, compare::kModeStrict);
  // Only whether a mode is named matters; its text is never read, because the strict mode is
  // written below in either case.
  if (project != nullptr && req.AnalysisMode.empty()) {
    takePositive(c->SimHashMaxDistance, project->SimHashMaxDistance);
    takePositive(c->MinHashThreshold, project->MinHashThreshold);
    takePositive(c->NgramThreshold, project->NgramThreshold);
    takePositive(c->SegmentMatchThreshold, project->SegmentMatchThreshold);
    takePositive(c->MinOverlapRunes, project->MinOverlapRunes);
    takePositive(c->MinMergedSpanRunes, project->MinMergedSpanRunes);
  }
  overlayRequestThresholds(c, req);
  // These four are set last so that no earlier layer can change them.
  c->ScreeningMode = false;
  c->AnalysisMode = std::string(compare::kModeStrict);
  c->PairPolicy = std::string(compare::kPolicyAll);
  c->MaxNgramPairs = 0;
}

void overlayRequestThresholds(compare::Config* c, const CompareConfigDTO& req) {
  if (c == nullptr) return;
  takePositive(c->SimHashMaxDistance, req.SimHashMaxDistance);
  takePositive(c->MinHashThreshold, req.MinHashThreshold);
  takePositive(c->NgramThreshold, req.NgramThreshold);
  takePositive(c->SegmentMatchThreshold, req.SegmentMatchThreshold);
  takePositive(c->MinOverlapRunes, req.MinOverlapRunes);
  takePositive(c->MinMergedSpanRunes, req.MinMergedSpanRunes);
  takePositive(c->MaxDiffPairs, req.MaxDiffPairs);
  // A plain bool cannot say "not set", so this switch and IgnoreHeaders overwrite the config even
  // when false. The two optional switches keep the config's value when absent, and an explicit
  // false still turns them off.
  c->EnableCompareOffsetMap = req.EnableCompareOffsetMap;
  if (req.EnableExactRunsPass) c->EnableExactRunsPass = *req.EnableExactRunsPass;
  if (req.EnableTableRowMatch) c->EnableTableRowMatch = *req.EnableTableRowMatch;
  c->NormalizeOptions.IgnoreHeaders = req.IgnoreHeaders;
  c->NormalizeOptions.IgnoreTables = false;
  c->NormalizeOptions.WhitelistTexts.clear();
}

ExclusionApply collectExclusionApply(const project::ProjectSettings& s) {
  ExclusionApply out;
  // Counts every reference, including library templates skipped below and duplicates, so it can
  // exceed the size of each list.
  out.refCount = static_cast<int>(s.ExclusionRefs.size());
  for (const auto& r : s.ExclusionRefs) {
    // Library templates act through the reference template filter instead.
    if (r.Source == "reference" && (r.TemplateMode == "whole" || r.TemplateMode == "sections") && !r.DocID.empty())
      continue;
    std::string display;
    if (auto t = text::TrimSpace(r.Text); !t.empty()) display = engine::CleanDisplay(t).text;
    if (!display.empty()) addOnce(out.texts, display);
    std::string hash(text::TrimSpace(r.TextHash));
    // The fallback hash is taken from the raw text, not the cleaned display text. A reference with
    // a stored hash and no text still adds that hash.
    if (hash.empty() && !display.empty()) hash = normalize::TextHash(r.Text);
    // Lower case first, so the same hash stored in two cases is added once.
    if (!hash.empty()) addOnce(out.hashes, text::AsciiLower(hash));
    // The length is in characters, not bytes: 30 Chinese characters (90 bytes in UTF-8) qualify,
    // 29 do not.
    if (utf8::RuneCountUpTo(display, kMinSubstringRunes) >= kMinSubstringRunes) addOnce(out.substrings, display);
  }
  return out;
}

}  // namespace tendra::app
