#include "backend/domain/parse/docx/list_marker.h"

#include <gtest/gtest.h>

namespace tendra::parse::docx {
namespace {

TEST(ListMarkerTest, GuessesTheLeadingMarker) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"(1) 总则", "(1)"},
      {"（一）项目概况", "（一）"},
      {"(1234567) far", ""},      // closer beyond rune index 7
      {"(123456) near", "(123456)"},  // closer at rune index 7
      {"(1） mixed", ""},         // a full-width closer does not close "("
      {"1. 范围", "1."},
      {"12、说明", "12、"},
      {"3．全角点", "3．"},
      {"4) item", "4)"},
      {"123456.", "123456."},     // six digits, then the closer at index 6
      {"1234567. too long", ""},
      {"2024年", ""},             // digits followed by no closer
      {"7", ""},                  // digits up to the end
      {"  • bullet", "•"},        // trimmed first
      {"- dash", "-"},
      {"● round", "●"},
      {"a. letter", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(guessListMarkerPrefix(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tendra::parse::docx
