#include "backend/domain/similarity/entity_scan.h"

#include <algorithm>
#include <unordered_set>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/entity_checks.h"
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

// One find that passed its kind's check: where it lies and what it counts as.
struct Candidate {
  const char* kind;
  std::string value;
  EntitySpan span;
};

// The kinds in the order in which they claim a span that several kinds found:
// the checked codes first, then the forms with the narrowest expressions.
int claimRank(std::string_view kind) {
  if (kind == kIDCard) return 0;
  if (kind == kCreditCode) return 1;
  if (kind == kPhone) return 2;
  if (kind == kPerson) return 3;
  if (kind == kCompany) return 4;
  return 5;  // address
}

void addChecked(std::vector<Candidate>& out, const char* kind, std::string_view text,
                std::optional<EntitySpan> span) {
  if (!span) return;
  std::string v = normalizeEntityValue(kind, text.substr(span->begin, span->end - span->begin));
  if (!v.empty()) out.push_back({kind, std::move(v), *span});
}

using Locate = std::optional<EntitySpan> (*)(std::string_view, EntitySpan);

void addAll(std::vector<Candidate>& out, const char* kind, const regex::Regex& re, std::string_view text,
            Locate locate) {
  for (const regex::Match& m : re.FindAll(text)) {
    addChecked(out, kind, text, locate(text, {static_cast<size_t>(m.Begin()), static_cast<size_t>(m.End())}));
  }
}

// The person expression's finds. A find that is no name gives its role word's
// place back: the search goes on from where the name would have begun, so
// "法定代表人或其委托代理人：王建国" still yields the name after the second role word.
void addPersons(std::vector<Candidate>& out, const regex::Regex& re, std::string_view text) {
  size_t pos = 0;
  regex::Match m;
  while (pos < text.size() && re.Find(text, &m, pos)) {
    if (m.groups.size() < 2 || m.groups[1].first < 0) {
      pos = static_cast<size_t>(m.End()) > pos ? static_cast<size_t>(m.End()) : pos + 1;
      continue;
    }
    const size_t nameBegin = static_cast<size_t>(m.groups[1].first);
    const size_t before = out.size();
    addChecked(out, kPerson, text, locatePerson(text, nameBegin));
    pos = out.size() > before ? std::max(out.back().span.end, static_cast<size_t>(m.End())) : nameBegin;
  }
}

// Keeps, of finds whose spans overlap, the one of the kind that claims first.
std::vector<extractedEntity> oneEntityPerSpan(std::vector<Candidate> found) {
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return claimRank(found[x].kind) < claimRank(found[y].kind); });
  std::map<size_t, size_t> taken;  // begin -> end, disjoint
  std::vector<char> keep(found.size(), 0);
  for (size_t i : order) {
    const EntitySpan s = found[i].span;
    auto next = taken.lower_bound(s.begin);
    if (next != taken.end() && next->first < s.end) continue;
    if (next != taken.begin() && std::prev(next)->second > s.begin) continue;
    taken.emplace(s.begin, s.end);
    keep[i] = 1;
  }
  std::vector<extractedEntity> list;
  std::set<EntityKey> seen;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!keep[i] || !seen.emplace(found[i].kind, found[i].value).second) continue;
    list.push_back({found[i].kind, std::move(found[i].value)});
  }
  return list;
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
  if (kind == kPhone) {
    std::string digits = normalizeDigits(v);
    return ValidPhoneDigits(digits) ? digits : "";
  }
  if (kind == kIDCard) {
    std::string up = unicode::ToUpper(v);
    return ValidIDCardNumber(up) ? up : "";
  }
  if (kind == kCompany) {
    std::string clean = CompareClean(v);
    return ValidCompanyName(clean) ? clean : "";
  }
  if (kind == kAddress) {
    std::string clean = CompareClean(v);
    return ValidAddress(clean) ? clean : "";
  }
  if (kind == kPerson) return ValidPersonName(v) ? std::string(v) : "";
  if (kind == kCreditCode) {
    std::string up = unicode::ToUpper(v);
    return ValidCreditCode(up) ? up : "";
  }
  return "";
}

std::vector<extractedEntity> ExtractEntities(std::string_view text) {
  if (text::TrimSpace(text).empty()) return {};
  const regex::EntityPatterns& p = regex::Entities();
  std::vector<Candidate> found;
  for (const regex::Regex& re : p.Phone) addAll(found, kPhone, re, text, locateNumber);
  addAll(found, kIDCard, p.IDCard, text, locateNumber);
  addAll(found, kCompany, p.Company, text, locateCompany);
  for (const regex::Regex& re : p.Address) addAll(found, kAddress, re, text, locateAddress);
  addPersons(found, p.Person, text);
  addAll(found, kCreditCode, p.CreditCode, text, locateNumber);
  return oneEntityPerSpan(std::move(found));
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

std::vector<std::string> SharedEntityValueList(std::string_view a, std::string_view b) {
  std::vector<std::string> out;
  const auto keys = sharedEntityKeys(a, b);
  if (keys)
    for (const EntityKey& k : *keys) out.push_back(k.second);
  return out;
}

}  // namespace tendra::similarity
