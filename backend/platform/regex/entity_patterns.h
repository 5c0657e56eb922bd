// The fixed expressions that find identifying facts in bid text (telephone
// numbers, identity-card numbers, company names, addresses, the names after a
// role word, unified social credit codes), compiled once on first use and then
// shared read-only by every thread. RE2 runs them in time linear in the text.
#pragma once

#include <vector>

#include "backend/platform/regex/regex.h"

namespace tendra::regex {

struct EntityPatterns {
  std::vector<Regex> Phone;    // mobile, landline with area code, grouped number
  Regex IDCard;                // 18 characters (check letter X in any case) or 15 digits
  Regex Company;               // a name of 2 to 40 runes ending in a company word
  std::vector<Regex> Address;  // province-led, then city- or district-led
  Regex Person;                // group 1: the name of 2 to 4 runes after a role word
  Regex CreditCode;            // 18 characters
};

const EntityPatterns& Entities();

}  // namespace tendra::regex
