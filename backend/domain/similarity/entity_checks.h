// What makes a find of the entity expressions a real identifying fact. The
// expressions are wide on purpose (any 18 digits, any Han run before "公司", any
// two Han characters after a role word), so every find passes a check of its
// kind before it counts:
//   - an identity-card number by its region, birth date and check digit;
//   - a unified social credit code by its authority, region and check character;
//   - a telephone number by its form (mobile, or area code and local number) and
//     its boundaries: never a piece of a longer run of digits, letters or mask
//     characters ("******" standing for hidden digits);
//   - a company name by its legal ending, 4 to 30 runes and no punctuation
//     inside, cut after any label or sentence word that the expression swept in;
//   - a person only in a role position, as the whole Han run there of two to
//     four characters, led by a surname and not a common word;
//   - an address by an administrative unit followed by a house number or a
//     village or town, of a sane length.
// A masked number is no entity of any kind.
//
// Pure functions over UTF-8 text (invalid bytes included), safe on any thread.
// Spans are byte offsets into the scanned text, half-open.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tendra::similarity {

struct EntitySpan {
  size_t begin = 0;
  size_t end = 0;
};

// Context-free checks of a normalised value (upper case for the two codes,
// digits only for a telephone number).
bool ValidIDCardNumber(std::string_view upper);
bool ValidCreditCode(std::string_view upper);
bool ValidPhoneDigits(std::string_view digits);
// The compare form of a company name or an address, as the scan keeps it.
bool ValidCompanyName(std::string_view name);
bool ValidAddress(std::string_view address);
// A name found in a role position, prefix and suffix words already taken off.
bool ValidPersonName(std::string_view name);

// Where a find of the expressions really lies, or none when it lies inside
// something larger. match is the expression's whole match.
// The numbers (telephone, identity card, credit code): the match itself, when
// no digit, letter or mask character touches it.
std::optional<EntitySpan> locateNumber(std::string_view text, EntitySpan match);
// A company name: the match cut after the last label or sentence word; a
// name with a bare ending ("公司", "集团", "事务所" ...) must also end where the
// Han run ends.
std::optional<EntitySpan> locateCompany(std::string_view text, EntitySpan match);
// An address: cut before a following label ("电话", "邮编" ...), after a leading
// sentence word ("位于" ...), and after its last house number or village.
std::optional<EntitySpan> locateAddress(std::string_view text, EntitySpan match);
// A person: the Han run that starts where the role word's name group starts,
// less a leading "由", "拟由", "为" or "是" and one trailing word ("担任", "先生", "电话" ...).
std::optional<EntitySpan> locatePerson(std::string_view text, size_t nameBegin);

}  // namespace tendra::similarity
