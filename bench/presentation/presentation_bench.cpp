// What the pair workspace computes per display match (evidence class, paint
// mark, sentence hits with offsets, shared entity kinds) for 1,000 paragraph
// pairs of a generated bid and its lightly edited copy, against the baseline of
// compare-cleaning the same 2,000 texts; both timed in the same run (median of
// several rounds). Also times the entity scan of a 1 MiB and a 4 MiB text of
// near-matches: the second should take about four times the first.
//
// Usage: bench_presentation [rounds]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/similarity/entity_scan.h"
#include "backend/domain/similarity/evidence_class.h"
#include "backend/domain/similarity/paint_mark.h"
#include "backend/domain/similarity/sentence_align.h"
#include "backend/domain/similarity/sentence_hit_offsets.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sim = tendra::similarity;

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ULL;
  uint32_t Next(uint32_t n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s % n);
  }
};

const char* const kPhrases[] = {
    "投标人应当按照招标文件的要求编制投标文件", "并对招标文件提出的实质性要求和条件作出响应",
    "项目负责人须具有相关专业高级工程师职称",   "质量保证期自验收合格之日起计算",
    "联系人：王建国，电话0571-88886666",        "售后服务响应时间不超过二十四小时",
    "投标报价包括设备费运输费安装费培训费及税费", "评标委员会按照综合评分法进行评审",
};

std::string Paragraph(Rng& rng, int sentences) {
  std::string s;
  for (int i = 0; i < sentences; ++i) {
    s += kPhrases[rng.Next(8)];
    for (int k = 0; k < 6; ++k) tendra::utf8::AppendRune(s, 0x4E00 + rng.Next(3000));
    s += "。";
  }
  return s;
}

// Replaces about one rune in twenty.
std::string Edit(Rng& rng, const std::string& text) {
  std::u32string r = tendra::utf8::ToRunes(text);
  for (char32_t& c : r) {
    if (rng.Next(20) == 0) c = 0x5000 + rng.Next(2000);
  }
  return tendra::utf8::FromRunes(r);
}

template <typename Fn>
double MedianMs(int rounds, Fn&& fn) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

tendra::normalize::Paragraph ParagraphOf(const std::string& text) {
  tendra::normalize::Paragraph p;
  p.Text = text;
  tendra::normalize::AttachSentences(p);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Rng rng;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 1000; ++i) {
    std::string a = Paragraph(rng, 2 + static_cast<int>(rng.Next(5)));
    std::string b = Edit(rng, a);
    pairs.emplace_back(std::move(a), std::move(b));
  }

  size_t sink = 0;
  const double baseline = MedianMs(rounds, [&] {
    for (const auto& [a, b] : pairs) {
      sink += tendra::normalize::CleanPlainTextForCompareWithMap(a).text.size();
      sink += tendra::normalize::CleanPlainTextForCompareWithMap(b).text.size();
    }
  });
  const double present = MedianMs(rounds, [&] {
    for (const auto& [a, b] : pairs) {
      sim::EvidenceInput in;
      in.TextA = a;
      in.TextB = b;
      in.Coverage = 0.3;
      in.WantDiff = true;
      const sim::EvidenceClass c = sim::ClassifyEvidence(8, in);
      sim::SegmentMarkInput mi;
      mi.TextA = a;
      mi.TextB = b;
      mi.HasPaintSpans = true;
      mi.BlockKind = c.BlockKind;
      mi.BodyRange = c.BodyRange;
      sink += sim::DecideSegmentMark(8, mi).size();
      const auto hits =
          sim::EnrichSentenceHitOffsets(sim::ExtractSentenceHits(a, b, false, 0), ParagraphOf(a), ParagraphOf(b));
      sink += hits.size() + c.DiffSpans.size() + sim::SharedEntityKindLabels(a, b).size();
    }
  });

  auto scan = [&](size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "联系人：王建国 电话139123 北京市海淀区中关村大街1号 有限公司 ";
    return MedianMs(rounds, [&] { sink += sim::ExtractEntities(text).size(); });
  };
  const double scan1 = scan(1u << 20);
  const double scan4 = scan(4u << 20);

  std::printf("presentation of 1000 pairs: %.1f ms (baseline compare-clean of the same texts: %.1f ms, ratio %.1f)\n",
              present, baseline, present / baseline);
  std::printf("entity scan: 1 MiB %.1f ms, 4 MiB %.1f ms (ratio %.2f)\n", scan1, scan4, scan4 / scan1);
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
