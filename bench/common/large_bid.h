// The generated 100-page DOCX bids of the large analysis benchmarks: a heading
// and six clauses a page, a contact line with names, telephone numbers,
// addresses and companies every fifth page, a price table every tenth; a third
// of every bid drawn from a shared template, and bidders 0 and 1 sharing most
// of the rest. The same on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "bench/common/generated_bid.h"

namespace tendra::bench {

inline constexpr int kLargeBidPages = 100;
inline constexpr int kLargeBidClausesPerPage = 6;

inline std::string PersonName(Lcg& rng) {
  static const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
  std::string s = kSurnames[rng.Next(10)];
  for (uint32_t i = 0, n = 1 + rng.Next(2); i < n; ++i) utf8::AppendRune(s, 0x4E00 + rng.Next(2500));
  return s;
}

// The entities a bid names: a person, a mobile number, an address and a company.
inline std::string ContactLine(Lcg& rng) {
  return "联系人：" + PersonName(rng) + "，联系电话：1" + std::to_string(3 + rng.Next(6)) + Digits(rng, 9) +
         "，地址：" + Term(rng) + "市" + Term(rng) + "路" + std::to_string(1 + rng.Next(300)) + "号，" +
         Term(rng) + "有限公司。";
}

inline std::string Paragraph(const std::string& text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

inline std::string Table(Lcg& rng) {
  std::string t = "<w:tbl>";
  for (int r = 0; r < 4; ++r) {
    t += "<w:tr>";
    for (int c = 0; c < 3; ++c) {
      const std::string cell = r == 0 ? std::string(c == 0 ? "序号" : c == 1 ? "名称" : "单价（元）")
                               : c == 0 ? std::to_string(r)
                               : c == 1 ? Term(rng) + Term(rng)
                                        : Digits(rng, 5) + ".00";
      t += "<w:tc>" + Paragraph(cell) + "</w:tc>";
    }
    t += "</w:tr>";
  }
  return t + "</w:tbl>";
}

struct LargeBidPools {
  std::vector<std::string> shared;  // the template every bidder follows
  std::vector<std::string> copied;  // what bidders 0 and 1 share beyond it
};

// The document.xml body of bidder's bid.
inline std::string LargeBidBody(int bidder, const LargeBidPools& pools) {
  Lcg rng{5000u + static_cast<uint64_t>(bidder)};
  std::string body = Paragraph("投标文件（投标人 " + std::to_string(bidder) + "）");
  int clause = 0;
  for (int page = 1; page <= kLargeBidPages; ++page) {
    body += Paragraph(std::to_string(page) + ". " + OwnClause(rng, 8 + static_cast<int>(rng.Next(8))));
    for (int k = 0; k < kLargeBidClausesPerPage; ++k, ++clause) {
      std::string text;
      if (clause % 3 == 0) text = pools.shared[static_cast<size_t>(clause / 3) % pools.shared.size()];
      else if (bidder < 2) text = pools.copied[static_cast<size_t>(clause) % pools.copied.size()];
      else text = OwnClause(rng, 120 + static_cast<int>(rng.Next(60)));
      body += Paragraph(std::to_string(page) + "." + std::to_string(k + 1) + " " + text);
    }
    if (page % 5 == 0) body += Paragraph(ContactLine(rng));
    if (page % 10 == 0) body += Table(rng);
  }
  return body;
}

// The template every bidder follows and the text bidders 0 and 1 share.
inline LargeBidPools MakeLargeBidPools() {
  Lcg rng{31337};
  LargeBidPools pools;
  for (int i = 0; i < kLargeBidPages * kLargeBidClausesPerPage / 3; ++i) {
    pools.shared.push_back(i % 10 == 0 ? ContactLine(rng) : OwnClause(rng, 120 + static_cast<int>(rng.Next(60))));
  }
  for (int i = 0; i < kLargeBidPages * kLargeBidClausesPerPage; ++i)
    pools.copied.push_back(OwnClause(rng, 120 + static_cast<int>(rng.Next(60))));
  return pools;
}

}  // namespace tendra::bench
