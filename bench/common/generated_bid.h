// The generated bid the benchmarks share: one bid-like document of about 250
// pages (a table of contents, chapter and section headings, numbered clauses,
// tables; about 250,000 characters of Chinese and digits), the same on every
// machine, and a near copy of it with edits as a second bidder would make them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/parse/model.h"

namespace tendra::bench {

// A small linear congruential generator: the document is the same on every machine.
struct Lcg {
  uint64_t x;
  uint32_t Next(uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  }
};

inline const std::vector<std::string>& Phrases() {
  static const std::vector<std::string> p{
      "投标人应当按照招标文件的要求编制投标文件",
      "并对招标文件提出的实质性要求和条件作出响应",
      "投标保证金的金额为人民币",
      "投标有效期为自投标截止之日起",
      "供应商须具备独立承担民事责任的能力",
      "具有良好的商业信誉和健全的财务会计制度",
      "具有履行合同所必需的设备和专业技术能力",
      "参加政府采购活动前三年内在经营活动中没有重大违法记录",
      "项目负责人须具有相关专业高级工程师职称",
      "质量保证期自验收合格之日起计算",
      "售后服务响应时间不超过",
      "小时内到达现场处理故障",
      "合同签订后",
      "个工作日内完成全部设备的供货安装调试",
      "付款方式为验收合格后支付合同金额的",
      "技术参数偏离表中应逐项列明",
      "投标报价包括设备费运输费安装费培训费及税费",
      "采购人有权对投标文件进行审查",
      "评标委员会按照综合评分法进行评审",
      "联系人",
      "联系电话",
      "开户银行",
      "账号",
  };
  return p;
}

inline std::string Digits(Lcg& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng.Next(10)));
  return s;
}

// A name, product or place: two to five runes from a wide range of Han
// characters, so the document has the variety of 3-grams a real bid has.
inline std::string Term(Lcg& rng) {
  std::string s;
  const int n = 2 + static_cast<int>(rng.Next(4));
  for (int i = 0; i < n; ++i) utf8::AppendRune(s, 0x4E00 + rng.Next(2500));
  return s;
}

// A clause of random terms: unlike the phrase-pool clauses, two of them share
// nothing by chance, as two bidders' own wording seldom does.
inline std::string OwnClause(Lcg& rng, int runes) {
  std::string s;
  while (static_cast<int>(utf8::RuneCount(s)) < runes) s += Term(rng) + (rng.Next(4) == 0 ? "，" : "");
  return s + "。";
}

// A stock of 16 phrases a page, of 6 to 15 runes drawn from 2,500 Han
// characters, the same on every machine for one size: a longer bid has more
// text of its own, so a stock phrase recurs about as often at any size, as the
// boilerplate of real bids does.
inline const std::vector<std::string>& VariedPhrases(int pages) {
  static std::map<int, std::vector<std::string>> stocks;
  std::vector<std::string>& out = stocks[pages];
  if (out.empty()) {
    Lcg rng{20261227};
    for (int i = 0; i < 16 * pages; ++i) {
      std::string s;
      const int n = 6 + static_cast<int>(rng.Next(10));
      for (int k = 0; k < n; ++k) utf8::AppendRune(s, 0x4E00 + rng.Next(2500));
      out.push_back(std::move(s));
    }
  }
  return out;
}

// A clause of at least runes runes from the small phrase stock (every
// paragraph shares phrases with every other) or, when varied, mostly of terms
// with a phrase of the large stock now and then, as a real bid's paragraphs
// share a stock phrase here and there.
// pages sizes the large stock.
inline std::string Clause(Lcg& rng, int runes, bool varied = false, int pages = 250) {
  const std::vector<std::string>& stock = varied ? VariedPhrases(pages) : Phrases();
  std::string s;
  while (static_cast<int>(utf8::RuneCount(s)) < runes) {
    if (varied && rng.Next(4) != 0) {
      s += Term(rng);
      continue;
    }
    s += stock[rng.Next(static_cast<uint32_t>(stock.size()))];
    switch (rng.Next(6)) {
      case 0:
        s += Digits(rng, 1 + static_cast<int>(rng.Next(6)));
        break;
      case 1:
        s += "，";
        break;
      case 2:
        s += "；";
        break;
      default:
        s += Term(rng);
        break;
    }
  }
  return s + "。";
}

// The boilerplate a bid repeats: commitment paragraphs, "fully responds"
// lines, the responses of a deviation table. One stock for every size, the
// same on every machine: a longer bid repeats it more often, as a longer real
// bid repeats its boilerplate more often (kBoilerplateShare of the body, so
// that each paragraph recurs about seven times at 250 pages).
inline constexpr int kBoilerplateStock = 53;
inline constexpr int kBoilerplateShare = 4;  // one body paragraph in four

inline const std::vector<std::string>& BoilerplateStock() {
  static const std::vector<std::string> stock = [] {
    std::vector<std::string> out{"完全响应招标文件要求。", "我方承诺严格遵守招标文件的各项规定，完全响应招标文件要求。",
                                 "无偏离。"};
    Lcg rng{20261228};
    while (static_cast<int>(out.size()) < kBoilerplateStock) {
      out.push_back("我方承诺" + Clause(rng, 120 + static_cast<int>(rng.Next(140)), true, 250));
    }
    return out;
  }();
  return stock;
}

// The second bidder's copy of the stock: every other paragraph with three runes
// changed, the same wherever it recurs.
inline const std::map<std::string, std::string>& BoilerplateVariants() {
  static const std::map<std::string, std::string> variants = [] {
    std::map<std::string, std::string> out;
    Lcg rng{20261229};
    const std::vector<std::string>& stock = BoilerplateStock();
    for (size_t i = 1; i < stock.size(); i += 2) {
      std::u32string runes = utf8::ToRunes(stock[i]);
      for (int k = 0; k < 3; ++k) runes[rng.Next(static_cast<uint32_t>(runes.size()))] = 0x4E00 + rng.Next(2500);
      out[stock[i]] = utf8::FromRunes(runes);
    }
    return out;
  }();
  return variants;
}

// What a bid's body text is made of: the small phrase stock (the worst case),
// the large one (varied, as real bids), or the large one with one paragraph in
// four taken from the boilerplate stock (repeats).
enum class BidText { Phrase, Varied, Repeats };

// pages below 3 count as 250.
inline parse::ParsedDocument MakeBid(int pages, BidText kind) {
  const bool varied = kind != BidText::Phrase;
  parse::ParsedDocument doc;
  Lcg rng{20260417};
  int index = 0;
  int table = 0;
  auto add = [&](const char* type, std::string text, int page, std::string pathKey) {
    parse::Block b;
    b.BlockID = "b" + std::string(4 - std::min<size_t>(4, std::to_string(index).size()), '0') + std::to_string(index);
    b.PathKey = std::move(pathKey);
    b.Type = type;
    b.Text = std::move(text);
    b.Page = page;
    b.Index = index++;
    doc.PlainText += b.Text + "\n";
    doc.Blocks.push_back(std::move(b));
  };
  if (pages < 3) pages = 250;
  const int chapters = 10;
  // Table of contents on pages 1 and 2.
  add("heading", "目  录", 1, "p/0");
  for (int c = 1; c <= chapters; ++c) {
    add("paragraph",
        "第" + std::to_string(c) + "章 投标文件第" + std::to_string(c) + "部分……………" + std::to_string(3 + (c - 1) * 25),
        c <= 5 ? 1 : 2, "p/" + std::to_string(index));
  }
  for (int page = 3; page <= pages; ++page) {
    const int chapter = (page - 3) / 25 + 1;
    if ((page - 3) % 25 == 0) {
      add("heading", "第" + std::to_string(chapter) + "章 投标文件第" + std::to_string(chapter) + "部分", page,
          "p/" + std::to_string(index));
    }
    const int section = (page - 3) % 25 + 1;
    add("heading", std::to_string(chapter) + "." + std::to_string(section) + " " + Clause(rng, 10), page,
        "p/" + std::to_string(index));
    for (int k = 1; k <= 6; ++k) {
      if (kind == BidText::Repeats && rng.Next(static_cast<uint32_t>(kBoilerplateShare)) == 0) {
        const std::vector<std::string>& stock = BoilerplateStock();
        add("paragraph", stock[rng.Next(static_cast<uint32_t>(stock.size()))], page, "p/" + std::to_string(index));
        continue;
      }
      add("list",
          std::to_string(chapter) + "." + std::to_string(section) + "." + std::to_string(k) + " " +
              Clause(rng, 120 + static_cast<int>(rng.Next(60)), varied, pages),
          page, "p/" + std::to_string(index));
    }
    if (page % 5 == 0) {
      ++table;
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
          std::string cell = r == 0 ? std::string(c == 0   ? "序号"
                                                  : c == 1 ? "名称"
                                                           : "数量")
                                    : (c == 0   ? std::to_string(r)
                                       : c == 1 ? Clause(rng, 8)
                                                : Digits(rng, 3));
          add("table", std::move(cell), page,
              "t/" + std::to_string(table) + "/r/" + std::to_string(r) + "/c/" + std::to_string(c) + "/p/0");
        }
      }
    }
  }
  doc.ParserName = "bench-generated";
  doc.RawMetadata["format_source"] = "docx";
  return doc;
}

// varied draws the body text from the large phrase stock.
inline parse::ParsedDocument MakeBid(int pages = 250, bool varied = false) {
  return MakeBid(pages, varied ? BidText::Varied : BidText::Phrase);
}

// A near copy of bid: of its body paragraphs (not headings or table cells)
// every fifth has a few characters changed and every tenth is rewritten; the
// rest stay as they are; boilerplate takes the second bidder's copy of it.
// varied rewrites from the large phrase stock.
inline parse::ParsedDocument NearCopy(const parse::ParsedDocument& bid, uint64_t seed, bool varied = false) {
  const int pages = bid.Blocks.empty() ? 250 : std::max(3, static_cast<int>(bid.Blocks.back().Page));
  parse::ParsedDocument copy = bid;
  Lcg rng{seed};
  copy.PlainText.clear();
  int body = 0;
  for (parse::Block& b : copy.Blocks) {
    if (b.Type == "list") {
      ++body;
      if (body % 10 == 0) {
        b.Text = Clause(rng, 120 + static_cast<int>(rng.Next(60)), varied, pages);
      } else if (body % 5 == 0) {
        std::u32string runes = utf8::ToRunes(b.Text);
        for (int k = 0; k < 3 && !runes.empty(); ++k) runes[rng.Next(static_cast<uint32_t>(runes.size()))] = 0x4E00 + rng.Next(2500);
        b.Text = utf8::FromRunes(runes);
      }
    } else if (b.Type == "paragraph") {
      const auto& variants = BoilerplateVariants();
      if (auto it = variants.find(b.Text); it != variants.end()) b.Text = it->second;
    }
    copy.PlainText += b.Text + "\n";
  }
  return copy;
}

}  // namespace tendra::bench
