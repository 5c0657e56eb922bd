#include "backend/platform/textdiff/textdiff.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "backend/base/text.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::textdiff {
namespace {

using View = std::u32string_view;

// Texts whose rune counts sum beyond this are not searched for a middle snake:
// the index arithmetic stays in int and the work arrays stay bounded. Such a
// pair comes back as the coarse (still valid) deletion and insertion.
constexpr size_t kMaxBisectRunes = size_t{1} << 28;

// The limits of one call: an optional deadline and a budget of diagonal
// visits. The count is shared by every sub-problem of the call.
struct Deadline {
  const Differ* differ = nullptr;
  std::optional<TimePoint> at;
  int64_t steps = 0;  // 0 or less: no budget
  mutable int64_t used = 0;
  mutable bool exhausted = false;
  bool Passed() const { return at.has_value() && differ->Now() > *at; }
};

size_t CommonPrefix(View a, View b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t CommonSuffix(View a, View b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

// First position of needle in hay (Knuth-Morris-Pratt: linear on any input, so a
// hostile text cannot make the containment test quadratic).
size_t Find(View hay, View needle) {
  if (needle.empty()) return 0;
  if (needle.size() > hay.size()) return View::npos;
  std::vector<size_t> fail(needle.size(), 0);
  for (size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  for (size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - k;
  }
  return View::npos;
}

void Push(std::vector<Piece>& out, Op op, View text) {
  if (!text.empty()) out.push_back(Piece{op, std::u32string(text)});
}

void Main(View a, View b, const Deadline& dl, std::vector<Piece>& out);

void BisectSplit(View a, View b, size_t x, size_t y, const Deadline& dl, std::vector<Piece>& out) {
  Main(a.substr(0, x), b.substr(0, y), dl, out);
  Main(a.substr(x), b.substr(y), dl, out);
}

// Myers' middle snake: walks the edit graph from both ends at once and splits the
// problem where the two walks meet.
void Bisect(View a, View b, const Deadline& dl, std::vector<Piece>& out) {
  if (a.size() + b.size() <= kMaxBisectRunes) {
    const int len1 = static_cast<int>(a.size());
    const int len2 = static_cast<int>(b.size());
    const int maxD = (len1 + len2 + 1) / 2;
    const int vOffset = maxD;
    const int vLength = 2 * maxD;
    std::vector<int> v1(static_cast<size_t>(vLength), -1);
    std::vector<int> v2(static_cast<size_t>(vLength), -1);
    v1[static_cast<size_t>(vOffset + 1)] = 0;
    v2[static_cast<size_t>(vOffset + 1)] = 0;
    const int delta = len1 - len2;
    const bool front = (delta % 2) != 0;
    int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (int d = 0; d < maxD; ++d) {
      // Reading the clock costs as much as a short step; every 16th step is
      // close enough to the deadline. The budget is checked at every step, so
      // where the search stops depends on the texts alone.
      if (dl.steps > 0 && dl.used >= dl.steps) {
        dl.exhausted = true;
        break;
      }
      if ((d & 15) == 0 && dl.Passed()) break;
      // Both walks visit the diagonals of this round.
      dl.used += 2 * static_cast<int64_t>(d + 1);
      for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const int k1Offset = vOffset + k1;
        int x1;
        if (k1 == -d || (k1 != d && v1[k1Offset - 1] < v1[k1Offset + 1])) {
          x1 = v1[k1Offset + 1];
        } else {
          x1 = v1[k1Offset - 1] + 1;
        }
        int y1 = x1 - k1;
        while (x1 < len1 && y1 < len2 && a[x1] == b[y1]) {
          ++x1;
          ++y1;
        }
        v1[k1Offset] = x1;
        if (x1 > len1) {
          k1end += 2;
        } else if (y1 > len2) {
          k1start += 2;
        } else if (front) {
          const int k2Offset = vOffset + delta - k1;
          if (k2Offset >= 0 && k2Offset < vLength && v2[k2Offset] != -1) {
            const int x2 = len1 - v2[k2Offset];
            if (x1 >= x2) return BisectSplit(a, b, x1, y1, dl, out);
          }
        }
      }
      for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const int k2Offset = vOffset + k2;
        int x2;
        if (k2 == -d || (k2 != d && v2[k2Offset - 1] < v2[k2Offset + 1])) {
          x2 = v2[k2Offset + 1];
        } else {
          x2 = v2[k2Offset - 1] + 1;
        }
        int y2 = x2 - k2;
        while (x2 < len1 && y2 < len2 && a[len1 - x2 - 1] == b[len2 - y2 - 1]) {
          ++x2;
          ++y2;
        }
        v2[k2Offset] = x2;
        if (x2 > len1) {
          k2end += 2;
        } else if (y2 > len2) {
          k2start += 2;
        } else if (!front) {
          const int k1Offset = vOffset + delta - k2;
          if (k1Offset >= 0 && k1Offset < vLength && v1[k1Offset] != -1) {
            const int x1 = v1[k1Offset];
            const int y1 = vOffset + x1 - k1Offset;
            if (x1 >= len1 - x2) return BisectSplit(a, b, x1, y1, dl, out);
          }
        }
      }
    }
  }
  // Out of time (or too large): the rest as one deletion and one insertion.
  Push(out, Op::kDelete, a);
  Push(out, Op::kInsert, b);
}

void Compute(View a, View b, const Deadline& dl, std::vector<Piece>& out) {
  if (a.empty()) return Push(out, Op::kInsert, b);
  if (b.empty()) return Push(out, Op::kDelete, a);
  const bool aLonger = a.size() > b.size();
  const View longer = aLonger ? a : b;
  const View shorter = aLonger ? b : a;
  if (const size_t i = Find(longer, shorter); i != View::npos) {
    const Op op = aLonger ? Op::kDelete : Op::kInsert;
    Push(out, op, longer.substr(0, i));
    Push(out, Op::kEqual, shorter);
    Push(out, op, longer.substr(i + shorter.size()));
    return;
  }
  if (shorter.size() == 1) {
    Push(out, Op::kDelete, a);
    Push(out, Op::kInsert, b);
    return;
  }
  Bisect(a, b, dl, out);
}

void Main(View a, View b, const Deadline& dl, std::vector<Piece>& out) {
  if (a == b) return Push(out, Op::kEqual, a);
  const size_t prefix = CommonPrefix(a, b);
  Push(out, Op::kEqual, a.substr(0, prefix));
  a.remove_prefix(prefix);
  b.remove_prefix(prefix);
  const size_t suffix = CommonSuffix(a, b);
  const View tail = a.substr(a.size() - suffix);
  a.remove_suffix(suffix);
  b.remove_suffix(suffix);
  Compute(a, b, dl, out);
  Push(out, Op::kEqual, tail);
}

bool StartsWith(View s, View p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
bool EndsWith(View s, View p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// Length of the longest suffix of a that is a prefix of b: the state of a
// Knuth-Morris-Pratt matcher for b after reading all of a, linear on any input.
size_t CommonOverlap(View a, View b) {
  if (a.empty() || b.empty()) return 0;
  if (a.size() > b.size()) a = a.substr(a.size() - b.size());
  if (b.size() > a.size()) b = b.substr(0, a.size());
  std::vector<size_t> fail(b.size(), 0);
  for (size_t i = 1, k = 0; i < b.size(); ++i) {
    while (k > 0 && b[i] != b[k]) k = fail[k - 1];
    if (b[i] == b[k]) ++k;
    fail[i] = k;
  }
  size_t k = 0;
  for (char32_t r : a) {
    if (k == b.size()) k = fail[k - 1];
    while (k > 0 && r != b[k]) k = fail[k - 1];
    if (r == b[k]) ++k;
  }
  return k;
}

bool IsAlphaNumeric(char32_t r) { return unicode::IsLetter(r) || unicode::IsDecimalDigit(r); }
bool IsLineBreak(char32_t r) { return r == U'\n' || r == U'\r'; }

bool EndsWithBlankLine(View s) { return EndsWith(s, U"\n\n") || EndsWith(s, U"\n\r\n"); }
bool StartsWithBlankLine(View s) {
  return StartsWith(s, U"\n\n") || StartsWith(s, U"\n\r\n") || StartsWith(s, U"\r\n\n") ||
         StartsWith(s, U"\r\n\r\n");
}

// How good the boundary at position cut of t is, between t[lo, cut) and
// t[cut, hi): 6 at an edge of the stretch, 5 at a blank line, 4 at a line
// break, 3 at a sentence end, 2 at white space, 1 at other non-alphanumeric
// runes, 0 inside a word.
int BoundaryScore(View t, size_t lo, size_t cut, size_t hi) {
  if (cut == lo || cut == hi) return 6;
  const View one = t.substr(lo, cut - lo);
  const View two = t.substr(cut, hi - cut);
  const char32_t c1 = one.back();
  const char32_t c2 = two.front();
  const bool nonAlnum1 = !IsAlphaNumeric(c1);
  const bool nonAlnum2 = !IsAlphaNumeric(c2);
  const bool space1 = nonAlnum1 && text::IsSpace(c1);
  const bool space2 = nonAlnum2 && text::IsSpace(c2);
  const bool break1 = space1 && IsLineBreak(c1);
  const bool break2 = space2 && IsLineBreak(c2);
  const bool blank1 = break1 && EndsWithBlankLine(one);
  const bool blank2 = break2 && StartsWithBlankLine(two);
  if (blank1 || blank2) return 5;
  if (break1 || break2) return 4;
  if (nonAlnum1 && !space1 && space2) return 3;
  if (space1 || space2) return 2;
  if (nonAlnum1 || nonAlnum2) return 1;
  return 0;
}

// Slides each single edit between two equalities to the best-scoring boundary.
// The three pieces are one text t = equality1 + edit + equality2 in which the
// edit is a window of fixed length; sliding moves the window, so each step
// costs the same however long the pieces are.
void CleanupSemanticLossless(std::vector<Piece>& d) {
  size_t pointer = 1;
  while (pointer + 1 < d.size()) {
    if (d[pointer - 1].op == Op::kEqual && d[pointer + 1].op == Op::kEqual) {
      const std::u32string t = d[pointer - 1].text + d[pointer].text + d[pointer + 1].text;
      const size_t editLen = d[pointer].text.size();
      // Start as far left as the edit can go: its end repeats the end of
      // equality1 over the common suffix.
      size_t start = d[pointer - 1].text.size() - CommonSuffix(d[pointer - 1].text, d[pointer].text);
      const View tv(t);
      size_t best = start;
      int bestScore = BoundaryScore(tv, 0, start, start + editLen) + BoundaryScore(tv, start, start + editLen, t.size());
      // A step right keeps the texts when the edit's first rune equals the rune
      // after it.
      while (start + editLen < t.size() && t[start] == t[start + editLen]) {
        ++start;
        const int score =
            BoundaryScore(tv, 0, start, start + editLen) + BoundaryScore(tv, start, start + editLen, t.size());
        if (score >= bestScore) {
          bestScore = score;
          best = start;
        }
      }
      if (best != d[pointer - 1].text.size()) {
        std::u32string best1 = t.substr(0, best);
        std::u32string bestEdit = t.substr(best, editLen);
        std::u32string best2 = t.substr(best + editLen);
        if (!best1.empty()) {
          d[pointer - 1].text = std::move(best1);
        } else {
          d.erase(d.begin() + static_cast<std::ptrdiff_t>(pointer - 1));
          --pointer;
        }
        d[pointer].text = std::move(bestEdit);
        if (!best2.empty()) {
          d[pointer + 1].text = std::move(best2);
        } else {
          d.erase(d.begin() + static_cast<std::ptrdiff_t>(pointer + 1));
          --pointer;
        }
      }
    }
    ++pointer;
  }
}

}  // namespace

TimePoint Differ::Now() const { return options_.clock ? options_.clock() : std::chrono::steady_clock::now(); }

namespace {

std::vector<Piece> DiffLimited(View a, View b, Deadline& dl) {
  std::vector<Piece> out;
  Main(a, b, dl, out);
  CleanupMerge(out);
  return out;
}

}  // namespace

std::vector<Piece> Differ::Diff(std::u32string_view a, std::u32string_view b) const {
  return Diff(a, b, options_.timeout);
}

std::vector<Piece> Differ::Diff(std::u32string_view a, std::u32string_view b,
                                std::chrono::nanoseconds timeout) const {
  Deadline dl;
  dl.differ = this;
  dl.steps = options_.steps;
  if (timeout.count() > 0) dl.at = Now() + timeout;
  return DiffLimited(a, b, dl);
}

std::vector<Piece> Differ::DiffWithin(std::u32string_view a, std::u32string_view b, int64_t steps,
                                      bool* exhausted) const {
  Deadline dl;
  dl.differ = this;
  dl.steps = steps;
  if (options_.timeout.count() > 0) dl.at = Now() + options_.timeout;
  std::vector<Piece> out = DiffLimited(a, b, dl);
  if (exhausted) *exhausted = dl.exhausted;
  return out;
}

void CleanupMerge(std::vector<Piece>& pieces) {
  for (;;) {
    std::vector<Piece> out;
    out.reserve(pieces.size() + 2);
    std::u32string del, ins;
    // Emits the pending edits of one stretch; the text common to both ends of
    // the deletion and the insertion moves into the equalities around them.
    auto flush = [&](std::u32string* nextEqual) {
      if (!del.empty() && !ins.empty()) {
        if (const size_t p = CommonPrefix(ins, del); p > 0) {
          if (!out.empty() && out.back().op == Op::kEqual) {
            out.back().text.append(ins, 0, p);
          } else {
            out.push_back(Piece{Op::kEqual, ins.substr(0, p)});
          }
          ins.erase(0, p);
          del.erase(0, p);
        }
        if (const size_t s = CommonSuffix(ins, del); s > 0) {
          nextEqual->insert(0, ins, ins.size() - s, s);
          ins.resize(ins.size() - s);
          del.resize(del.size() - s);
        }
      }
      if (!del.empty()) out.push_back(Piece{Op::kDelete, std::move(del)});
      if (!ins.empty()) out.push_back(Piece{Op::kInsert, std::move(ins)});
      del.clear();
      ins.clear();
    };
    for (Piece& p : pieces) {
      if (p.text.empty()) continue;
      if (p.op == Op::kDelete) {
        del += p.text;
      } else if (p.op == Op::kInsert) {
        ins += p.text;
      } else {
        std::u32string eq = std::move(p.text);
        flush(&eq);
        if (!out.empty() && out.back().op == Op::kEqual) {
          out.back().text += eq;
        } else {
          out.push_back(Piece{Op::kEqual, std::move(eq)});
        }
      }
    }
    std::u32string tail;
    flush(&tail);
    if (!tail.empty()) out.push_back(Piece{Op::kEqual, std::move(tail)});

    // A single edit between equalities whose text repeats a neighbour slides
    // over it, which can let equalities join ("a[bc]bd" -> "ab[cb]d").
    bool changes = false;
    size_t pointer = 1;
    while (pointer + 1 < out.size()) {
      Piece& prev = out[pointer - 1];
      Piece& cur = out[pointer];
      Piece& next = out[pointer + 1];
      if (prev.op == Op::kEqual && next.op == Op::kEqual) {
        if (EndsWith(cur.text, prev.text)) {
          cur.text = prev.text + cur.text.substr(0, cur.text.size() - prev.text.size());
          next.text = prev.text + next.text;
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(pointer - 1));
          changes = true;
        } else if (StartsWith(cur.text, next.text)) {
          prev.text += next.text;
          cur.text = cur.text.substr(next.text.size()) + next.text;
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(pointer + 1));
          changes = true;
        }
      }
      ++pointer;
    }
    pieces = std::move(out);
    if (!changes) return;
  }
}

void CleanupSemantic(std::vector<Piece>& d) {
  bool changes = false;
  std::vector<size_t> equalities;  // positions of earlier equalities
  std::optional<size_t> lastEquality;
  size_t ins1 = 0, del1 = 0, ins2 = 0, del2 = 0;  // edit lengths before and after it
  std::ptrdiff_t pointer = 0;
  while (pointer < static_cast<std::ptrdiff_t>(d.size())) {
    const auto i = static_cast<size_t>(pointer);
    if (d[i].op == Op::kEqual) {
      equalities.push_back(i);
      ins1 = ins2;
      del1 = del2;
      ins2 = del2 = 0;
      lastEquality = d[i].text.size();
    } else {
      (d[i].op == Op::kInsert ? ins2 : del2) += d[i].text.size();
      if (lastEquality.has_value() && *lastEquality > 0 && *lastEquality <= std::max(ins1, del1) &&
          *lastEquality <= std::max(ins2, del2)) {
        // The equality is no longer than the edits on either side: it becomes a
        // deletion and an insertion of its own text.
        const size_t at = equalities.back();
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), Piece{Op::kDelete, d[at].text});
        d[at + 1].op = Op::kInsert;
        equalities.pop_back();
        if (!equalities.empty()) equalities.pop_back();
        pointer = equalities.empty() ? -1 : static_cast<std::ptrdiff_t>(equalities.back());
        ins1 = del1 = ins2 = del2 = 0;
        lastEquality.reset();
        changes = true;
      }
    }
    ++pointer;
  }
  if (changes) CleanupMerge(d);
  CleanupSemanticLossless(d);

  // A deletion and an insertion that overlap ("abcxxx" then "xxxdef") keep the
  // overlap as an equality when it is at least half of either.
  size_t p = 1;
  while (p < d.size()) {
    if (d[p - 1].op == Op::kDelete && d[p].op == Op::kInsert) {
      const std::u32string deletion = d[p - 1].text;
      const std::u32string insertion = d[p].text;
      const size_t overlap1 = CommonOverlap(deletion, insertion);
      const size_t overlap2 = CommonOverlap(insertion, deletion);
      const double halfDel = static_cast<double>(deletion.size()) / 2.0;
      const double halfIns = static_cast<double>(insertion.size()) / 2.0;
      if (overlap1 >= overlap2) {
        if (static_cast<double>(overlap1) >= halfDel || static_cast<double>(overlap1) >= halfIns) {
          d.insert(d.begin() + static_cast<std::ptrdiff_t>(p), Piece{Op::kEqual, insertion.substr(0, overlap1)});
          d[p - 1].text = deletion.substr(0, deletion.size() - overlap1);
          d[p + 1].text = insertion.substr(overlap1);
          ++p;
        }
      } else if (static_cast<double>(overlap2) >= halfDel || static_cast<double>(overlap2) >= halfIns) {
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(p), Piece{Op::kEqual, deletion.substr(0, overlap2)});
        d[p - 1] = Piece{Op::kInsert, insertion.substr(0, insertion.size() - overlap2)};
        d[p + 1] = Piece{Op::kDelete, deletion.substr(overlap2)};
        ++p;
      }
      ++p;
    }
    ++p;
  }
}

std::u32string TextA(const std::vector<Piece>& pieces) {
  std::u32string s;
  for (const Piece& p : pieces)
    if (p.op != Op::kInsert) s += p.text;
  return s;
}

std::u32string TextB(const std::vector<Piece>& pieces) {
  std::u32string s;
  for (const Piece& p : pieces)
    if (p.op != Op::kDelete) s += p.text;
  return s;
}

}  // namespace tendra::textdiff
