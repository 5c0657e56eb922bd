#include "backend/domain/similarity/entity_scan.h"

#include <algorithm>
#include <unordered_set>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/platform/regex/entity_patterns.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

constexpr const char* kPhone = "phone";
constexpr const char* kIDCard = "id_card";
constexpr const char* kCompany = "company";
constexpr const char* kAddress = "address";
constexpr const char* kPerson = "person";
constexpr const char* kCreditCode = "credit_code";

// Person values are 2 to 4 runes, so a known name is looked up as a window of
// that many runes at each rune start: linear in the text, whatever the number
// of known names.
constexpr size_t kMinNameRunes = 2;
constexpr size_t kMaxNameRunes = 4;

struct Collector {
  std::vector<extractedEntity> list;
  std::set<EntityKey> seen;
  void Add(const char* kind, std::string_view raw) {
    std::string v = normalizeEntityValue(kind, raw);
    if (v.empty()) return;
    if (seen.emplace(kind, v).second) list.push_back({kind, std::move(v)});
  }
};

void addAll(Collector& c, const char* kind, const regex::Regex& re, std::string_view text, size_t group) {
  for (const regex::Match& m : re.FindAll(text)) {
    if (group >= m.groups.size() || m.groups[group].first < 0) continue;
    c.Add(kind, m.Group(text, group));
  }
}

// The known names that occur in text.
std::set<std::string> knownNamesIn(std::string_view text, const std::set<std::string>& known) {
  std::set<std::string> found;
  if (known.empty()) return found;
  std::unordered_set<std::string_view> names(known.begin(), known.end());
  std::vector<size_t> starts;
  utf8::ForEachRune(text, [&](char32_t, size_t off, size_t) { starts.push_back(off); });
  starts.push_back(text.size());
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    for (size_t len = kMinNameRunes; len <= kMaxNameRunes && i + len < starts.size(); ++len) {
      const std::string_view w = text.substr(starts[i], starts[i + len] - starts[i]);
      if (names.contains(w)) found.emplace(w);
    }
  }
  return found;
}

std::set<std::string> personValues(const std::vector<extractedEntity>& list) {
  std::set<std::string> names;
  for (const extractedEntity& e : list) {
    if (e.Kind == kPerson) names.insert(e.Value);
  }
  return names;
}

}  // namespace

std::string EntityKindLabel(std::string_view kind) {
  if (kind == kPhone) return "电话";
  if (kind == kIDCard) return "身份证";
  if (kind == kCompany) return "公司";
  if (kind == kAddress) return "地址";
  if (kind == kPerson) return "人员";
  if (kind == kCreditCode) return "信用代码";
  return std::string(kind);
}

std::string normalizeDigits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

std::string normalizeEntityValue(std::string_view kind, std::string_view raw) {
  const std::string_view v = text::TrimSpace(raw);
  if (v.empty()) return "";
  if (kind == kPhone) return normalizeDigits(v);
  if (kind == kIDCard) {
    std::string up = unicode::ToUpper(v);
    return up.size() == 15 || up.size() == 18 ? up : "";
  }
  if (kind == kCompany || kind == kAddress) {
    std::string clean = CompareClean(v);
    const size_t minRunes = kind == kCompany ? 3 : 5;
    return utf8::RuneCount(clean) > minRunes ? clean : "";
  }
  if (kind == kPerson) {
    const size_t n = utf8::RuneCount(v);
    return n >= kMinNameRunes && n <= kMaxNameRunes ? std::string(v) : "";
  }
  if (kind == kCreditCode) {
    std::string up = unicode::ToUpper(v);
    return up.size() == 18 ? up : "";
  }
  return "";
}

std::vector<extractedEntity> ExtractEntities(std::string_view text) {
  if (text::TrimSpace(text).empty()) return {};
  const regex::EntityPatterns& p = regex::Entities();
  Collector c;
  for (const regex::Regex& re : p.Phone) addAll(c, kPhone, re, text, 0);
  addAll(c, kIDCard, p.IDCard, text, 0);
  addAll(c, kCompany, p.Company, text, 0);
  for (const regex::Regex& re : p.Address) addAll(c, kAddress, re, text, 0);
  addAll(c, kPerson, p.Person, text, 1);
  addAll(c, kCreditCode, p.CreditCode, text, 0);
  return std::move(c.list);
}

std::set<std::string> personNamesFromText(std::string_view text) { return personValues(ExtractEntities(text)); }

namespace {

// list (the entities of text) with the known names found in text that it lacks.
std::vector<extractedEntity> withKnownNames(std::vector<extractedEntity> list, std::string_view text,
                                            const std::set<std::string>& known) {
  if (known.empty()) return list;
  const std::set<std::string> have = personValues(list);
  for (const std::string& name : knownNamesIn(text, known)) {
    if (!have.contains(name)) list.push_back({kPerson, name});
  }
  return list;
}

}  // namespace

std::vector<extractedEntity> extractEntitiesWithKnown(std::string_view text, const std::set<std::string>& known) {
  return withKnownNames(ExtractEntities(text), text, known);
}

std::optional<std::set<EntityKey>> sharedEntityKeys(std::string_view a, std::string_view b) {
  // Each text is scanned once: its own entities give both the known names of
  // the pair and the start of its list.
  std::vector<extractedEntity> listA = ExtractEntities(a);
  std::vector<extractedEntity> listB = ExtractEntities(b);
  std::set<std::string> known = personValues(listA);
  known.merge(personValues(listB));
  std::set<EntityKey> keysA;
  for (const extractedEntity& e : withKnownNames(std::move(listA), a, known)) keysA.emplace(e.Kind, e.Value);
  if (keysA.empty()) return std::nullopt;
  std::set<EntityKey> shared;
  for (const extractedEntity& e : withKnownNames(std::move(listB), b, known)) {
    if (keysA.contains({e.Kind, e.Value})) shared.emplace(e.Kind, e.Value);
  }
  return shared;
}

std::vector<std::string> SharedEntityKindLabels(std::string_view a, std::string_view b) {
  const auto keys = sharedEntityKeys(a, b);
  if (!keys) return {};
  std::set<std::string> labels;
  for (const EntityKey& k : *keys) labels.insert(EntityKindLabel(k.first));
  return {labels.begin(), labels.end()};
}

std::optional<std::map<std::string, std::vector<std::string>>> SharedEntityValues(std::string_view a,
                                                                                   std::string_view b) {
  const auto keys = sharedEntityKeys(a, b);
  if (!keys) return std::nullopt;
  std::map<std::string, std::set<std::string>> byLabel;
  for (const EntityKey& k : *keys) byLabel[EntityKindLabel(k.first)].insert(k.second);
  std::map<std::string, std::vector<std::string>> out;
  for (auto& [label, values] : byLabel) out[label] = {values.begin(), values.end()};
  return out;
}

}  // namespace tendra::similarity
