// The HTML5 named character reference table and the numeric-reference
// replacements, as generated tables (tools/gen_html_entities.py). Read-only data:
// safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tendra::parse {

// The UTF-8 value of a named reference given without its "&" ("amp;", or a
// legacy name without ";" such as "amp"), or "" when the name is not in the table.
std::string_view LookupHTMLEntity(std::string_view name);

// The code point a numeric reference in 0x80-0x9F stands for (the Windows-1252
// reading HTML5 prescribes); other code points unchanged.
char32_t HTMLNumericReplacement(char32_t cp);

// Number of names in the table (legacy forms without ";" counted separately).
size_t HTMLEntityCount();

}  // namespace tendra::parse
