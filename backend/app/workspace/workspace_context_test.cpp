#include "backend/app/workspace/workspace_context.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_test_fixture.h"

namespace tendra::app {
namespace {

TEST(ParagraphRangeWidening, WithinAndBeyondTheLimit) {
  std::vector<testing::ParaSpec> specs;
  for (int i = 0; i < 400; ++i) specs.push_back({"文本"});
  for (int i = 10; i < 20; ++i) specs[static_cast<size_t>(i)].PathKey = "t/0/r/0/c/" + std::to_string(i - 10);
  for (int i = 50; i < 360; ++i) specs[static_cast<size_t>(i)].PathKey = "t/1/r/0/c/" + std::to_string(i - 50);
  auto paras = testing::Layout(specs, "a");
  struct Case {
    int start, end;
    std::pair<int, int> want;
  } cases[] = {
      {15, 30, {10, 30}},    // starts inside a row
      {0, 12, {0, 20}},      // ends inside a row
      {-4, 5, {0, 5}},       // clipped, no row
      {40, 60, {40, 60}},    // the whole row would hold 310 paragraphs
      {390, 999, {390, 400}},
  };
  for (const auto& c : cases) EXPECT_EQ(expandRangeToCompleteTableRows(paras, c.start, c.end), c.want) << c.start;
}

}  // namespace
}  // namespace tendra::app
