// Anchor evidence (tier, coverage, sentence blocks, difference spans) and exact
// runs for each of the 2,000 paragraph pairs of a generated bid and its lightly
// edited copy, against the baseline of compare-cleaning the same 4,000 texts;
// both timed in the same run (median of several rounds). Also counts the
// exact-run diffs that reached their limit (expected 0), and times the rune
// differ alone on two 5,000-rune paragraphs that differ in 5 % of their runes,
// against its one-second limit.
//
// Usage: bench_anchor_evidence [rounds]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/exact_runs.h"
#include "backend/domain/similarity/sentence_blocks.h"
#include "backend/platform/textdiff/textdiff.h"

namespace {

using Clock = std::chrono::steady_clock;

// A fixed generator: the texts are the same on every machine.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ULL;
  uint32_t Next(uint32_t n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s % n);
  }
};

const std::vector<std::string>& Phrases() {
  static const std::vector<std::string> p{
      "投标人应当按照招标文件的要求编制投标文件", "并对招标文件提出的实质性要求和条件作出响应",
      "投标保证金的金额为人民币", "投标有效期为自投标截止之日起",
      "供应商须具备独立承担民事责任的能力", "具有良好的商业信誉和健全的财务会计制度",
      "具有履行合同所必需的设备和专业技术能力", "项目负责人须具有相关专业高级工程师职称",
      "质量保证期自验收合格之日起计算", "售后服务响应时间不超过",
      "小时内到达现场处理故障", "个工作日内完成全部设备的供货安装调试",
      "付款方式为验收合格后支付合同金额的", "技术参数偏离表中应逐项列明",
      "投标报价包括设备费运输费安装费培训费及税费", "评标委员会按照综合评分法进行评审",
  };
  return p;
}

void AppendTerm(Rng& rng, std::string& s) {
  const int n = 2 + static_cast<int>(rng.Next(4));
  for (int i = 0; i < n; ++i) tendra::utf8::AppendRune(s, 0x4E00 + rng.Next(3000));
}

// One paragraph of about target runes: phrases, names and figures in sentences.
std::string Paragraph(Rng& rng, int target) {
  std::string s;
  while (static_cast<int>(tendra::utf8::RuneCount(s)) < target) {
    s += Phrases()[rng.Next(static_cast<uint32_t>(Phrases().size()))];
    AppendTerm(rng, s);
    if (rng.Next(3) == 0) s += std::to_string(rng.Next(100000));
    s += rng.Next(3) == 0 ? "。" : "，";
  }
  return s;
}

// A light edit: a third of the paragraphs stay as they are, the rest get a few
// replaced runes, an inserted phrase or a dropped stretch.
std::string Edit(Rng& rng, const std::string& text) {
  std::u32string r = tendra::utf8::ToRunes(text);
  const uint32_t kind = rng.Next(3);
  if (kind == 0 || r.size() < 10) return text;
  if (kind == 1) {
    const int edits = 1 + static_cast<int>(rng.Next(3));
    for (int i = 0; i < edits; ++i) r[rng.Next(static_cast<uint32_t>(r.size()))] = 0x4E00 + rng.Next(3000);
  } else {
    const size_t at = rng.Next(static_cast<uint32_t>(r.size()));
    r.insert(at, tendra::utf8::ToRunes(Phrases()[rng.Next(static_cast<uint32_t>(Phrases().size()))]));
    const size_t cut = rng.Next(static_cast<uint32_t>(r.size() - 8));
    r.erase(cut, 1 + rng.Next(6));
  }
  return tendra::utf8::FromRunes(r);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename Fn>
double TimeMs(Fn&& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Rng rng;
  std::vector<std::string> a, b;
  size_t runesA = 0;
  for (int i = 0; i < 2000; ++i) {
    // Mostly short clauses, some long sections: 20 to about 600 runes.
    const int target = rng.Next(10) == 0 ? 300 + static_cast<int>(rng.Next(300)) : 20 + static_cast<int>(rng.Next(160));
    a.push_back(Paragraph(rng, target));
    b.push_back(Edit(rng, a.back()));
    runesA += tendra::utf8::RuneCount(a.back());
  }

  std::vector<std::string> cleanA(a.size()), cleanB(b.size());
  std::vector<double> cleanMs, evidenceMs;
  size_t tiered = 0, sentenceScoped = 0, exactRuns = 0, jsonBytes = 0;
  const uint64_t timeoutsBefore = tendra::similarity::DiffTimeoutCount();
  for (int round = 0; round < rounds; ++round) {
    cleanMs.push_back(TimeMs([&] {
      for (size_t i = 0; i < a.size(); ++i) {
        cleanA[i] = tendra::normalize::CleanPlainTextForCompareWithMap(a[i]).text;
        cleanB[i] = tendra::normalize::CleanPlainTextForCompareWithMap(b[i]).text;
      }
    }));
    tiered = sentenceScoped = exactRuns = jsonBytes = 0;
    evidenceMs.push_back(TimeMs([&] {
      for (size_t i = 0; i < a.size(); ++i) {
        auto ev = tendra::similarity::ScorePairAnchorsForDiag(8, cleanA[i], cleanB[i], false, false);
        if (ev) {
          tiered += !ev->Tier.empty();
          sentenceScoped += ev->SentenceScoped;
          jsonBytes += tendra::similarity::MarshalSentenceBlocksJSON(ev.get()).size() +
                       tendra::similarity::MarshalDiffStructJSON(ev->DiffStruct()).size();
        }
        exactRuns += tendra::similarity::FindExactRuns(cleanA[i], cleanB[i], 20).size();
      }
    }));
  }
  const uint64_t timeouts = tendra::similarity::DiffTimeoutCount() - timeoutsBefore;
  const double clean = Median(cleanMs), evidence = Median(evidenceMs);
  std::printf("pairs: %zu (%zu runes on side A)\n", a.size(), runesA);
  std::printf("compare-clean of both sides (baseline): %.1f ms\n", clean);
  std::printf("anchor evidence + exact runs:           %.1f ms  (%.2f x baseline)\n", evidence, evidence / clean);
  std::printf("pairs with a tier: %zu, sentence-scoped: %zu, exact runs: %zu, stored JSON bytes: %zu\n", tiered,
              sentenceScoped, exactRuns, jsonBytes);
  std::printf("exact-run diff time-outs over %d rounds: %llu\n", rounds, static_cast<unsigned long long>(timeouts));

  // The differ alone: 5,000 runes, 5 % of them replaced at random places.
  Rng drng;
  std::u32string base;
  for (int i = 0; i < 5000; ++i) base.push_back(0x4E00 + drng.Next(3000));
  std::u32string edited = base;
  for (int i = 0; i < 250; ++i) edited[drng.Next(5000)] = 0x4E00 + drng.Next(3000);
  const tendra::textdiff::Differ differ;
  std::vector<double> diffMs;
  size_t pieces = 0;
  for (int round = 0; round < rounds; ++round) {
    diffMs.push_back(TimeMs([&] { pieces = differ.Diff(base, edited).size(); }));
  }
  const double d = Median(diffMs);
  std::printf("differ, 5,000 runes with 5 %% edits: %.2f ms (%.2f %% of its 1 s limit), %zu pieces\n", d, d / 10.0,
              pieces);
  return 0;
}
