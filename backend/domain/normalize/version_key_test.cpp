/*
 * Pins down the exact text of version keys and the independence of snapshots. The key tests fill
 * an Options value, build its key and compare it with a literal string or with the key of a second
 * Options, so a change of order, tag or escaping shows up as a failed comparison. The snapshot
 * test changes a copy and then checks that the source still holds its old lists and gives its old
 * key.
 */
#include "backend/domain/normalize/version_key.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backend/domain/normalize/tender_filter.h"

namespace tendra::normalize {
namespace {

// Spelled out instead of built from kVersionKeyPrefix, so a change to the prefix or to a fixed
// part fails here and has to be made on purpose.
constexpr const char* kDefaultKey = "v17|grune:v1|nid:v3|sec95|bt:toc-v1|compare:v2";

const std::vector<std::string> kTender{
    "投标人应当具备独立法人资格，并提供有效的营业执照副本复印件。",
    "投标保证金应于投标截止时间前以银行转账方式提交。",
};

TEST(VersionKey, FlagsAndFixedParts) {
  struct Case {
    bool headers, footers, tables;
    std::string want;
  };
  // A flag that is off leaves no trace, and those that are on stand between the prefix and "sec95"
  // in the order h1, f1, tbl1.
  const std::vector<Case> cases{
      {false, false, false, kDefaultKey},
      {false, true, false, "v17|grune:v1|nid:v3|f1|sec95|bt:toc-v1|compare:v2"},
      {true, false, true, "v17|grune:v1|nid:v3|h1|tbl1|sec95|bt:toc-v1|compare:v2"},
      {true, true, true, "v17|grune:v1|nid:v3|h1|f1|tbl1|sec95|bt:toc-v1|compare:v2"},
  };
  for (const auto& c : cases) {
    Options o;
    o.IgnoreHeaders = c.headers;
    o.IgnoreFooters = c.footers;
    o.IgnoreTables = c.tables;
    EXPECT_EQ(VersionKey(o), c.want);
  }
}

// The fields are assigned in roughly the reverse of key order, to show that the position of a part
// depends on its kind and not on when it was set.
TEST(VersionKey, ListsInFixedOrderWhateverTheFillOrder) {
  Options a;
  a.ExcludeParaIndexes = {7};
  a.ExactExcludeTexts = {"法定代表人授权书"};
  a.WhitelistTexts = {"投标函"};
  EXPECT_EQ(VersionKey(a), std::string(kDefaultKey) + "|投标函|ex:法定代表人授权书|xi:7");

  Options b;
  b.TenderDocID = "doc-42";
  b.ExcludeParaIndexes = {3, -1};
  b.TemplateExcludeSubstrings = {"模板甲", "模板乙"};
  b.ExactExcludeHashes = {"ab12"};
  b.ExactExcludeTexts = {" 不裁剪 "};
  b.WhitelistTexts = {"白一", "白二"};
  b.IgnoreTables = true;
  // Within a list the given order stays, the spaces around a text are kept, and a negative index
  // is written as it is.
  EXPECT_EQ(VersionKey(b),
            "v17|grune:v1|nid:v3|tbl1|sec95|bt:toc-v1|compare:v2|白一|白二|ex: 不裁剪 |exh:ab12|"
            "exs:模板甲|exs:模板乙|xi:3|xi:-1|tenderDoc:doc-42");
}

TEST(VersionKey, TenderPart) {
  Options blank;
  // The list is not empty, so the tender part appears although both texts are blank, the second
  // being a full-width space. That keeps this key apart from one with no tender at all.
  blank.TenderParagraphs = {"   ", "\u3000"};
  EXPECT_EQ(VersionKey(blank), std::string(kDefaultKey) + "|tenderEx:v7:empty");

  Options byTexts;
  byTexts.TenderParagraphs = kTender;
  const std::string textsKey = hashTenderSourceTexts(kTender);
  ASSERT_EQ(textsKey.size(), 16u);
  EXPECT_EQ(VersionKey(byTexts), std::string(kDefaultKey) + "|tenderEx:v7:" + textsKey);

  // With a filter only the filter's key counts, even beside other paragraphs.
  Options byFilter;
  // Built from the first paragraph only, while TenderParagraphs gets both. The two sources
  // therefore have different content keys, and the check shows which one was used.
  byFilter.TenderFilter = BuildTenderFilterFromParagraphTexts({kTender[0]});
  ASSERT_TRUE(byFilter.TenderFilter);
  byFilter.TenderParagraphs = kTender;
  byFilter.TenderDocID = "tender";
  EXPECT_EQ(VersionKey(byFilter),
            std::string(kDefaultKey) + "|tenderDoc:tender|tenderEx:v7:" + byFilter.TenderFilter->ContentKey());
  EXPECT_NE(byFilter.TenderFilter->ContentKey(), textsKey);
}

TEST(VersionKey, WhatDoesAndDoesNotChangeTheKey) {
  Options base;
  base.ExcludeParaIndexes = {1, 2};
  Options focus = base;
  focus.FocusKeywords = {"报价"};
  Options label = base;
  label.DocLabel = "投标人A";
  Options reordered = base;
  // Order counts even for indexes: "xi:1|xi:2" and "xi:2|xi:1" are different keys.
  reordered.ExcludeParaIndexes = {2, 1};
  EXPECT_EQ(VersionKey(focus), VersionKey(base));
  EXPECT_EQ(VersionKey(label), VersionKey(base));
  EXPECT_NE(VersionKey(reordered), VersionKey(base));
}

// Different exclusions must never share a key: the cache would hand back a
// document made with the other set.
TEST(VersionKey, UserTextsCannotForgeParts) {
  // Sets 0 to 7 form neighbouring pairs that would collide without escaping: 2 and 3 would both
  // end in "|a|ex:b", but set 2 gives "|a%7Cex%3Ab".
  std::vector<Options> sets(10);
  sets[0].WhitelistTexts = {"ex:foo"};
  sets[1].ExactExcludeTexts = {"foo"};
  sets[2].WhitelistTexts = {"a|ex:b"};
  sets[3].WhitelistTexts = {"a"};
  sets[3].ExactExcludeTexts = {"b"};
  sets[4].ExactExcludeTexts = {"x|xi:1"};
  sets[5].ExactExcludeTexts = {"x"};
  sets[5].ExcludeParaIndexes = {1};
  sets[6].ExactExcludeTexts = {"a%7Cb"};
  sets[7].ExactExcludeTexts = {"a|b"};
  // An empty whitelist text still adds a part, so this key is the default one with a bare "|" at
  // its end.
  sets[8].WhitelistTexts = {""};
  sets[9].TenderDocID = "d|exs:t";
  std::set<std::string> keys;
  for (const auto& o : sets) keys.insert(VersionKey(o));
  EXPECT_EQ(keys.size(), sets.size());
  EXPECT_FALSE(keys.count(kDefaultKey));

  EXPECT_EQ(VersionKey(sets[0]), std::string(kDefaultKey) + "|ex%3Afoo");
  EXPECT_EQ(VersionKey(sets[4]), std::string(kDefaultKey) + "|ex:x%7Cxi:1");
  // The "%" typed by the user becomes "%25", giving "a%257Cb", whereas the "a|b" of set 7 gives
  // "a%7Cb".
  EXPECT_EQ(VersionKey(sets[6]), std::string(kDefaultKey) + "|ex:a%257Cb");
  // Tagged texts keep their colons: the tag ends at the first one.
  Options colon;
  colon.ExactExcludeTexts = {"联系人:张三"};
  EXPECT_EQ(VersionKey(colon), std::string(kDefaultKey) + "|ex:联系人:张三");
}

TEST(OptionsSnapshot, SharesNothingMutable) {
  Options o;
  o.IgnoreFooters = true;
  o.WhitelistTexts = {"白名单"};
  o.FocusKeywords = {"报价"};
  o.TenderParagraphs = kTender;
  o.ExactExcludeTexts = {"精确"};
  o.ExcludeParaIndexes = {4};
  o.DocLabel = "投标人A";
  o.TenderFilter = BuildTenderFilterFromParagraphTexts(kTender);
  ASSERT_TRUE(o.TenderFilter);
  const std::string keyBefore = VersionKey(o);
  const size_t windowsBefore = o.TenderFilter->TenderWindowCount();

  Options c = Snapshot(o);
  EXPECT_EQ(VersionKey(c), keyBefore);
  EXPECT_EQ(c.DocLabel, "投标人A");
  EXPECT_EQ(c.FocusKeywords, o.FocusKeywords);
  ASSERT_TRUE(c.TenderFilter);
  // A different object with equal content: the copied filter must still match paragraphs, not just
  // report the same key.
  EXPECT_NE(c.TenderFilter.get(), o.TenderFilter.get());
  EXPECT_EQ(c.TenderFilter->ContentKey(), o.TenderFilter->ContentKey());
  EXPECT_EQ(c.TenderFilter->Paragraphs, o.TenderFilter->Paragraphs);
  EXPECT_EQ(c.TenderFilter->TenderWindowCount(), windowsBefore);
  EXPECT_TRUE(c.TenderFilter->ShouldExcludeText(kTender[1]));

  c.WhitelistTexts.push_back("新增");
  c.ExcludeParaIndexes.push_back(9);
  c.FocusKeywords.clear();
  // Changing the seeds of the copy is the strictest case, since the filter sits behind a pointer
  // and a plain copy of Options would share it.
  c.TenderFilter->Paragraphs.push_back("另一段");
  EXPECT_EQ(o.WhitelistTexts, std::vector<std::string>{"白名单"});
  EXPECT_EQ(o.ExcludeParaIndexes, std::vector<int>{4});
  EXPECT_EQ(o.FocusKeywords, std::vector<std::string>{"报价"});
  EXPECT_EQ(o.TenderFilter->Paragraphs.size(), kTender.size());
  EXPECT_EQ(VersionKey(o), keyBefore);

  // With no filter in the source the copy must have none either, and its key stays the default.
  Options plain;
  Options plainCopy = Snapshot(plain);
  EXPECT_FALSE(plainCopy.TenderFilter);
  EXPECT_TRUE(plainCopy.WhitelistTexts.empty());
  EXPECT_EQ(VersionKey(plainCopy), kDefaultKey);
}

}  // namespace
}  // namespace tendra::normalize
