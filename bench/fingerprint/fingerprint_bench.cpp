// Normalize and fingerprint one generated bid-like document of about 250 pages
// (a table of contents, chapter and section headings, numbered clauses, tables;
// about 250,000 characters of Chinese and digits), against one baseline pass
// over the same text: ICU NFKC of the whole text plus its SHA-256. Both are
// timed in the same run (median of several rounds) and the ratio is printed.
//
// Usage: bench_fingerprint [rounds]   (default 9)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/base/hash.h"
#include "backend/base/utf8.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/unicode/unicode.h"

namespace {

using Clock = std::chrono::steady_clock;

// A small linear congruential generator: the document is the same on every machine.
struct Lcg {
  uint64_t x;
  uint32_t Next(uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  }
};

const std::vector<std::string>& Phrases() {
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

std::string Digits(Lcg& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng.Next(10)));
  return s;
}

// A name, product or place: two to five runes from a wide range of Han
// characters, so the document has the variety of 3-grams a real bid has.
std::string Term(Lcg& rng) {
  std::string s;
  const int n = 2 + static_cast<int>(rng.Next(4));
  for (int i = 0; i < n; ++i) tendra::utf8::AppendRune(s, 0x4E00 + rng.Next(2500));
  return s;
}

std::string Clause(Lcg& rng, int runes) {
  std::string s;
  while (static_cast<int>(tendra::utf8::RuneCount(s)) < runes) {
    s += Phrases()[rng.Next(static_cast<uint32_t>(Phrases().size()))];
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

tendra::parse::ParsedDocument MakeBid() {
  tendra::parse::ParsedDocument doc;
  Lcg rng{20260417};
  int index = 0;
  int table = 0;
  auto add = [&](const char* type, std::string text, int page, std::string pathKey) {
    tendra::parse::Block b;
    b.BlockID = "b" + std::string(4 - std::min<size_t>(4, std::to_string(index).size()), '0') + std::to_string(index);
    b.PathKey = std::move(pathKey);
    b.Type = type;
    b.Text = std::move(text);
    b.Page = page;
    b.Index = index++;
    doc.PlainText += b.Text + "\n";
    doc.Blocks.push_back(std::move(b));
  };
  const int pages = 250;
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
      add("list",
          std::to_string(chapter) + "." + std::to_string(section) + "." + std::to_string(k) + " " +
              Clause(rng, 120 + static_cast<int>(rng.Next(60))),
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MillisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const tendra::parse::ParsedDocument bid = MakeBid();
  auto service = tendra::normalize::NewService();
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().what());
    return 1;
  }
  auto fpService = tendra::fingerprint::NewService(tendra::fingerprint::kApplicationMinHashSize);

  std::vector<double> baseline, normalize, fingerprint, both;
  size_t paragraphs = 0;
  int shingles = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    auto t0 = Clock::now();
    std::string nfkc = tendra::unicode::Nfkc(bid.PlainText);
    std::string digest = tendra::hash::Sha256Hex(nfkc);
    const double base = MillisSince(t0);
    if (digest.size() != 64) return 1;

    tendra::parse::ParsedDocument doc = bid;  // Normalize writes the lifted tree into it
    t0 = Clock::now();
    auto normalized = tendra::normalize::Normalize(**service, std::stop_token{}, "bench", &doc, {});
    const double norm = MillisSince(t0);
    if (!normalized) {
      std::fprintf(stderr, "normalize: %s\n", normalized.error().what());
      return 1;
    }
    t0 = Clock::now();
    auto fp = fpService->Compute(std::stop_token{}, normalized->get());
    const double fpMs = MillisSince(t0);
    if (!fp) {
      std::fprintf(stderr, "fingerprint: %s\n", fp.error().what());
      return 1;
    }
    paragraphs = (*normalized)->Paragraphs.size();
    shingles = (*fp)->ShingleCount;
    if (round == 0) continue;
    baseline.push_back(base);
    normalize.push_back(norm);
    fingerprint.push_back(fpMs);
    both.push_back(norm + fpMs);
  }

  const double b = Median(baseline);
  const double n = Median(normalize);
  const double f = Median(fingerprint);
  const double nf = Median(both);
  std::printf("document: %zu blocks, %zu runes (%zu bytes), %zu paragraphs, %d distinct 3-grams\n", bid.Blocks.size(),
              tendra::utf8::RuneCount(bid.PlainText), bid.PlainText.size(), paragraphs, shingles);
  std::printf("rounds: %d (median of each)\n", rounds);
  std::printf("baseline NFKC + SHA-256:      %8.2f ms\n", b);
  std::printf("normalize:                    %8.2f ms\n", n);
  std::printf("fingerprint:                  %8.2f ms\n", f);
  std::printf("normalize + fingerprint:      %8.2f ms\n", nf);
  std::printf("ratio (normalize + fingerprint) / baseline: %.2f\n", nf / b);
  std::printf("ratio fingerprint / baseline: %.2f\n", f / b);
  return 0;
}
