// The identifying facts two texts share: telephone numbers, identity-card
// numbers, company names, addresses, names of responsible persons and unified
// social credit codes, found with fixed expressions (see
// backend/platform/regex/entity_patterns.h), each find checked for its kind
// (entity_checks.h: check digits, number boundaries, legal endings, role
// positions, house numbers; masked numbers are none) and normalised so that
// trivially different spellings compare equal (digits only for a telephone
// number, upper case for codes, the compare form for names and addresses). One
// span of text is one entity: where finds of several kinds overlap, the checked
// codes win over telephones, telephones over persons, persons over companies
// and companies over addresses.
//
// A person named after a role word in one text is also recognised in the other
// text where the name stands alone. Pure functions over any text: the
// expressions run in linear time and never throw, invalid UTF-8 included. Safe
// on any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tendra::similarity {

// Kinds: "phone", "id_card", "company", "address", "person", "credit_code".
using EntityKind = std::string;

// The display label of a kind ("电话", "身份证", "公司", "地址", "人员", "信用代码");
// a kind without a label stands for itself.
std::string EntityKindLabel(std::string_view kind);

struct extractedEntity {
  EntityKind Kind;
  std::string Value;  // normalised
  bool operator==(const extractedEntity&) const = default;
};

// The entities of one text without repeats, kinds in the order above, each
// kind's expressions in order, matches left to right.
std::vector<extractedEntity> ExtractEntities(std::string_view text);

// The labels of the kinds both texts hold a same value of, each once, sorted in
// byte order.
std::vector<std::string> SharedEntityKindLabels(std::string_view a, std::string_view b);

// Label -> sorted shared values. No map when A yields no entity at all; an empty
// map when nothing is shared.
std::optional<std::map<std::string, std::vector<std::string>>> SharedEntityValues(std::string_view a,
                                                                                   std::string_view b);

// The shared values of every kind in one list (the values of SharedEntityValues).
std::vector<std::string> SharedEntityValueList(std::string_view a, std::string_view b);

// ---- helpers, exposed for their tests ----------------------------------------------------

// The normal form of a trimmed match, or "" when the match is discarded
// (among others, when it fails the context-free check of its kind).
std::string normalizeEntityValue(std::string_view kind, std::string_view raw);
std::string normalizeDigits(std::string_view text);
std::set<std::string> personNamesFromText(std::string_view text);
// ExtractEntities plus a person entity for every known name found in the text
// as it stands.
std::vector<extractedEntity> extractEntitiesWithKnown(std::string_view text, const std::set<std::string>& known);
using EntityKey = std::pair<EntityKind, std::string>;
// None when A has no entity.
std::optional<std::set<EntityKey>> sharedEntityKeys(std::string_view a, std::string_view b);

}  // namespace tendra::similarity
