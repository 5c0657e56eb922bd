/*
 * Decides whether a piece of text is a company, address, person or number, and cuts a rough match
 * down to the entity itself. The Valid functions judge a string on its own by length, form and
 * check characters, while the locate functions work on a span inside a larger text and also look
 * at what surrounds it. Locators for companies, addresses and persons decode the text into runes
 * that remember their byte offsets, trim labels by word lists, and turn the rune range back into a
 * byte span. Word lists are tried in the order written, so a longer word must stand before a
 * shorter one that would match at the same place. A result of nullopt means that no acceptable
 * entity was found.
 */
#include "backend/domain/similarity/entity_checks.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/masked_numbers.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

using Runes = std::u32string;
using Words = std::initializer_list<std::u32string_view>;

// A decoded rune with its byte offset in the whole text, not in the span it was read from, so that
// a rune range can be turned back into a byte span.
struct RuneAt {
  char32_t r;
  size_t off;
  size_t width;
};

// The span must begin within the text, as substr throws otherwise. Adding span.begin to each
// offset makes it count from the start of the text.
std::vector<RuneAt> runesIn(std::string_view text, EntitySpan span) {
  std::vector<RuneAt> out;
  utf8::ForEachRune(text.substr(span.begin, span.end - span.begin), [&](char32_t r, size_t off, size_t w) {
    out.push_back({r, span.begin + off, w});
  });
  return out;
}

// Gives 0 at the start of the text. It steps back over continuation bytes, at most four bytes in
// all, to find where the preceding rune begins.
char32_t runeBefore(std::string_view text, size_t pos) {
  if (pos == 0 || pos > text.size()) return 0;
  size_t p = pos - 1;
  while (p > 0 && pos - p < 4 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  const utf8::Decoded d = utf8::DecodeAt(text, p);
  // The decoded rune must end exactly at pos; if it does not, the bytes before pos are no whole
  // rune and the error rune is returned.
  return p + d.width == pos ? d.rune : utf8::kRuneError;
}

char32_t runeAt(std::string_view text, size_t pos) {
  return pos < text.size() ? utf8::DecodeAt(text, pos).rune : 0;
}

bool isAsciiAlnum(char32_t r) { return (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z'); }

// A rune that would make a number part of a longer code when it touches it.
bool continuesNumber(char32_t r) {
  if (isAsciiAlnum(r) || IsMaskRune(r)) return true;
  if ((r >= U'Ａ' && r <= U'Ｚ') || (r >= U'ａ' && r <= U'ｚ')) return true;
  // Full-width letters need the ranges above, while decimal digits outside ASCII are recognised
  // through their Unicode class.
  return unicode::IsDecimalDigit(r);
}

bool isHanOrDot(char32_t r) { return r == U'·' || unicode::IsHan(r); }

// The two overloads let wordAtRunes read both located runes and a plain rune string with the same
// code.
char32_t runeOf(const RuneAt& r) { return r.r; }
char32_t runeOf(char32_t r) { return r; }

// The limit is exclusive and must not exceed the length of runes. A word that would cross it does
// not match, so a caller can shield the tail of a sequence by passing a smaller limit.
template <typename Seq>
bool wordAtRunes(const Seq& runes, size_t i, std::u32string_view word, size_t limit) {
  if (i + word.size() > limit) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (runeOf(runes[i + k]) != word[k]) return false;
  }
  return true;
}

// The rune index just after the last of words found in [0, limit), or 0. At
// each place the longest word listed first wins.
size_t afterLastWord(const std::vector<RuneAt>& runes, size_t limit, Words words) {
  size_t cut = 0;
  for (size_t i = 0; i < limit;) {
    size_t len = 0;
    for (std::u32string_view w : words) {
      if (wordAtRunes(runes, i, w, limit)) {
        len = w.size();
        break;
      }
    }
    if (len) {
      // Jumping over the whole word lets labels chain: in "投标人名称" the cut moves to 3 and then to
      // 5. Everything before the last word found is dropped, including text between two words.
      i += len;
      cut = i;
    } else {
      ++i;
    }
  }
  return cut;
}

// The rune index of the first of words in [from, limit), or limit.
size_t firstWord(const std::vector<RuneAt>& runes, size_t from, size_t limit, Words words) {
  for (size_t i = from; i < limit; ++i) {
    for (std::u32string_view w : words) {
      if (wordAtRunes(runes, i, w, limit)) return i;
    }
  }
  return limit;
}

// Turns the half-open rune range [from, to) into bytes. The end is computed from the last rune's
// offset and width, because no entry exists after the final rune; an empty range gives nullopt.
std::optional<EntitySpan> spanOf(const std::vector<RuneAt>& runes, size_t from, size_t to) {
  if (from >= to || to > runes.size()) return std::nullopt;
  return EntitySpan{runes[from].off, runes[to - 1].off + runes[to - 1].width};
}

// ---- companies ----------------------------------------------------------------------------

// Endings that only a registered company carries.
constexpr Words kStrongEndings = {U"有限责任公司", U"股份有限公司", U"有限公司"};
// Endings that also close ordinary phrases ("我公司", "会计师事务所审计").
constexpr Words kBareEndings = {U"集团公司", U"集团", U"公司", U"事务所", U"研究院"};
// Labels and sentence words that the expression sweeps in before a name.
constexpr Words kCompanyLead = {U"投标单位", U"单位名称", U"公司名称", U"企业名称", U"代理机构", U"投标人",
                                U"供应商",   U"申请人",   U"响应人",   U"竞标人",   U"中标人",   U"招标人",
                                U"采购人",   U"委托人",   U"受托人",   U"承包人",   U"发包人",   U"分包人",
                                U"名称",     U"我方",     U"我司",     U"贵方",     U"贵司",     U"位于",
                                U"通过",     U"委托",     U"我",       U"的",       U"由",       U"是",
                                U"了",       U"或",       U"被",       U"把",       U"与",       U"及",
                                U"在",       U"对",       U"将"};
// A bare ending after these is a reference ("本公司", "子公司"), not a name.
constexpr std::u32string_view kReferenceBeforeEnding = U"本我贵该其此各每子母全";

// Length in runes of the first listed ending that closes the name, or 0. As "集团公司" stands before
// "公司", a name closing with it gives 4 and not 2, and the stem in front is measured correctly.
size_t endingLength(const Runes& name, Words endings) {
  for (std::u32string_view e : endings) {
    if (name.size() >= e.size() && std::u32string_view(name).substr(name.size() - e.size()) == e) return e.size();
  }
  return 0;
}

bool isOpenBracket(char32_t r) { return r == '(' || r == U'（'; }
bool isCloseBracket(char32_t r) { return r == ')' || r == U'）'; }

// ---- persons ------------------------------------------------------------------------------

constexpr std::u32string_view kSurnames =
    U"赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜戚谢邹喻柏水窦章云苏潘葛奚范彭郎鲁韦昌马"
    U"苗凤花方俞任袁柳酆鲍史唐费廉岑薛雷贺倪汤滕殷罗毕郝邬安常于时傅皮卞齐康伍余卜顾孟黄穆萧尹姚邵湛汪祁毛禹"
    U"狄米贝臧伏成戴谈宋茅庞熊纪舒屈项祝董梁杜阮蓝闵席季麻强贾路娄危江童颜郭梅盛林刁钟徐邱骆高夏蔡田樊胡凌霍"
    U"虞万柯昝管卢莫房裘缪宗丁贲邓郁单杭洪包诸左石崔吉钮龚程嵇邢滑裴陆荣翁荀羊於惠甄曲封芮羿储靳汲邴糜松井段"
    U"巫乌焦巴弓牧隗山谷车侯宓蓬郗班仰秋仲伊宫宁仇栾暴甘钭厉戎祖武符刘景詹束龙叶幸司韶郜黎蓟薄宿白怀蒲邰鄂索"
    U"咸籍赖卓蔺屠蒙池乔阴胥苍闻莘党翟谭贡劳逄姬申扶堵冉宰郦雍璩桑桂濮牛寿边扈燕冀郏浦尚农温庄晏柴瞿阎慕连茹"
    U"习宦艾鱼向古易慎戈廖庾暨居衡耿弘匡文寇禄阙东欧殳沃蔚夔隆巩厍聂晁勾敖融冷訾辛阚饶曾毋沙乜鞠丰巢关蒯荆竺"
    U"逯桓仉岳帅缑亢况郈琴海晋楚闫汝鄢涂钦商牟佘佴伯赏墨谯笪阳佟覃付";
// Consulted only for names of three runes or more, since a two-rune name made of a compound
// surname alone would have no given name; such a name is judged by its first rune.
constexpr Words kCompoundSurnames = {U"欧阳", U"司马", U"上官", U"诸葛", U"东方", U"皇甫", U"尉迟", U"公孙",
                                     U"慕容", U"长孙", U"宇文", U"司徒", U"夏侯", U"令狐", U"端木", U"独孤",
                                     U"南宫", U"西门", U"百里", U"呼延", U"轩辕", U"万俟", U"澹台", U"申屠"};
// Words that follow role words and begin with a surname character.
constexpr Words kNotNames = {U"项目", U"施工", U"安全", U"负责", U"任职", U"任务", U"成员", U"高级", U"方式",
                             U"方案", U"单位", U"常驻", U"时间", U"严格", U"程序", U"金额", U"齐全", U"包括",
                             U"于本", U"同志", U"签字", U"签名", U"盖章", U"身份", U"姓名", U"职务",
                             U"电话", U"手机", U"联系", U"授权", U"委托", U"代表", U"资格", U"证书", U"证明"};
// Tested only at the very start of a name run, and at most one of them is removed.
constexpr Words kNamePrefixes = {U"拟由", U"由", U"为", U"是"};
// "联系电话" stands before "电话"; in the other order "联系" would be left attached to the name.
constexpr Words kNameSuffixes = {U"联系电话", U"电话", U"手机", U"职务", U"担任", U"负责", U"同志", U"先生", U"女士",
                                 U"签字", U"签名"};
// A name run of more runes than this is a sentence, not a name.
constexpr size_t kMaxPersonRun = 12;

// ---- addresses ----------------------------------------------------------------------------

constexpr std::u32string_view kAdminUnits = U"省市区县";
// Covers ASCII, full-width and Chinese numerals, which may be mixed within one house number.
constexpr std::u32string_view kNumerals = U"0123456789０１２３４５６７８９一二三四五六七八九十百千零〇";
constexpr std::u32string_view kHouseUnits = U"号室楼层栋幢座";
constexpr std::u32string_view kRuralUnits = U"村镇乡";
// Words of running prose; one of these runes inside the located range shows that a sentence was
// swept up, not an address.
constexpr std::u32string_view kNotInAddress = U"的我或请可是为了被把";
constexpr Words kAddressLead = {U"地址为", U"坐落于", U"坐落在", U"注册地", U"位于", U"地址", U"住所", U"设在",
                                U"地处",   U"我",     U"的",     U"在",     U"是",   U"为",   U"由",   U"至",
                                U"到"};
// Labels of the field that follows an address; the address is searched only in front of the first
// of them.
constexpr Words kAddressTail = {U"邮政编码", U"联系电话", U"联系人", U"电话", U"手机", U"传真", U"邮编", U"邮箱", U"网址"};
constexpr size_t kMinAddressRunes = 6;
constexpr size_t kMaxAddressRunes = 60;

bool contains(std::u32string_view set, char32_t r) { return set.find(r) != std::u32string_view::npos; }

// ---- numbers ------------------------------------------------------------------------------

constexpr std::array<int, 34> kProvinces = {11, 12, 13, 14, 15, 21, 22, 23, 31, 32, 33, 34, 35, 36, 37, 41, 42,
                                            43, 44, 45, 46, 50, 51, 52, 53, 54, 61, 62, 63, 64, 65, 71, 81, 82};

// Only the leading two digits are looked up; the other four need to be digits but are not compared
// with any list. 110000 passes and 990000 fails.
bool validRegion(std::string_view six) {
  if (six.size() != 6 || !text::AllAsciiDigits(six)) return false;
  const int p = text::AsciiDigitsValue(six.substr(0, 2));
  for (int q : kProvinces) {
    if (q == p) return true;
  }
  return false;
}

// The month is checked first because it indexes the table of days. February gains a day in leap
// years, so 29 February is accepted for 2000 but not for 1900.
bool validDate(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

// The 15-digit form has a two-digit year, read as 19xx, and no check character. The 18-digit form
// has a full year and ends in a character computed from the 17 digits before it.
bool ValidIDCardNumber(std::string_view id) {
  if (id.size() == 15) {
    return text::AllAsciiDigits(id) && validRegion(id.substr(0, 6)) &&
           validDate(1900 + text::AsciiDigitsValue(id.substr(6, 2)), text::AsciiDigitsValue(id.substr(8, 2)), text::AsciiDigitsValue(id.substr(10, 2)));
  }
  if (id.size() != 18 || !text::AllAsciiDigits(id.substr(0, 17)) || !validRegion(id.substr(0, 6))) return false;
  const int year = text::AsciiDigitsValue(id.substr(6, 4));
  if (year < 1900 || !validDate(year, text::AsciiDigitsValue(id.substr(10, 2)), text::AsciiDigitsValue(id.substr(12, 2)))) return false;
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) sum += (id[i] - '0') * kWeights[i];
  // The remainder picks the expected character from the string: 0 gives '1', 2 gives 'X', 5 gives
  // '7'. The X must be upper case.
  return id[17] == "10X98765432"[sum % 11];
}

bool ValidCreditCode(std::string_view code) {
  // A character's position is its value, from 0 to 30. I, O, S, V and Z are missing, so a code
  // with one of them, or with a lower-case letter, fails.
  static constexpr std::string_view kChars = "0123456789ABCDEFGHJKLMNPQRTUWXY";
  static constexpr int kWeights[17] = {1, 3, 9, 27, 19, 26, 16, 17, 20, 29, 25, 13, 8, 24, 10, 30, 28};
  if (code.size() != 18) return false;
  // Registration authority, then a category digit, then the region of the
  // registering office.
  if (std::string_view("123456789ANY").find(code[0]) == std::string_view::npos) return false;
  if (code[1] < '1' || code[1] > '9' || !validRegion(code.substr(2, 6))) return false;
  int sum = 0;
  // Runs over all 18 characters so that the last one is checked against the alphabet too, but only
  // the first 17 enter the sum.
  for (size_t i = 0; i < 18; ++i) {
    const size_t v = kChars.find(code[i]);
    if (v == std::string_view::npos) return false;
    if (i < 17) sum += static_cast<int>(v) * kWeights[i];
  }
  // The outer modulo handles a remainder of 0, where 31 - 0 would point past the alphabet; it
  // gives '0' instead. A remainder of 1 gives 30, which is 'Y'.
  return code[17] == kChars[static_cast<size_t>((31 - sum % 31) % 31)];
}

// Expects digits alone, with separators and country code already removed. Eleven digits starting
// with 13 to 19 are a mobile number; anything else must be a landline with its leading 0.
bool ValidPhoneDigits(std::string_view d) {
  if (!text::AllAsciiDigits(d)) return false;
  if (d.size() == 11 && d[0] == '1' && d[1] >= '3' && d[1] <= '9') return true;
  // The length check also makes the reads of the second and third digit below valid.
  if (d.size() < 10 || d[0] != '0') return false;
  // Area codes: 010 and 02x take three digits and an eight-digit number;
  // every other area code (03xx to 09xx) four digits and seven or eight.
  size_t area;
  if (d[1] == '2' || (d[1] == '1' && d[2] == '0')) {
    area = 3;
  } else if (d[1] >= '3') {
    area = 4;
  } else {
    return false;
  }
  const std::string_view local = d.substr(area);
  if (local.empty() || local[0] < '2') return false;
  // Accepted landlines thus have 11 or 12 digits: 3 + 8, 4 + 7 or 4 + 8. A ten-digit number
  // starting with 02 leaves seven digits after the area code and fails.
  return area == 3 ? local.size() == 8 : local.size() == 7 || local.size() == 8;
}

bool ValidCompanyName(std::string_view name) {
  const Runes r = utf8::ToRunes(name);
  if (r.size() < 4 || r.size() > 30) return false;
  // Strong endings are tried first because each of them also ends in "公司". "甲有限公司" has a stem of
  // one rune and fails; measured by the bare ending, "有限" would count as part of the stem and let
  // it pass.
  size_t ending = endingLength(r, kStrongEndings);
  if (!ending) ending = endingLength(r, kBareEndings);
  if (!ending || r.size() - ending < 2) return false;
  // Brackets may hold a region or a former form ("（北京）"), nothing else counts
  // as punctuation of a name.
  bool open = false;
  // Counts the runes inside the open bracket, so that an empty pair is refused. Nested brackets, a
  // bracket at the very start and one left open are refused as well.
  size_t inside = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const char32_t c = r[i];
    if (isOpenBracket(c)) {
      if (open || i == 0) return false;
      open = true;
      inside = 0;
    } else if (isCloseBracket(c)) {
      if (!open || inside == 0) return false;
      open = false;
    } else if (unicode::IsHan(c) || isAsciiAlnum(c)) {
      if (open) ++inside;
    } else {
      return false;
    }
  }
  return !open;
}

// Checks the length only, 6 to 60 runes with both ends included; the structure of an address is
// examined in locateAddress.
bool ValidAddress(std::string_view address) {
  const size_t n = utf8::RuneCount(address);
  return n >= kMinAddressRunes && n <= kMaxAddressRunes;
}

// Takes two to four runes, separator dots included. The tests run from the most specific to the
// most general, ending with the single-rune surnames.
bool ValidPersonName(std::string_view name) {
  const Runes r = utf8::ToRunes(name);
  if (r.size() < 2 || r.size() > 4) return false;
  size_t dots = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    if (!isHanOrDot(r[i])) return false;
    if (r[i] == U'·') {
      // A dot must stand between two name parts: not first, not last and not right after another
      // dot. The test for i == 0 comes first and keeps r[i - 1] within the string.
      if (i == 0 || i + 1 == r.size() || r[i - 1] == U'·') return false;
      ++dots;
    }
  }
  // A transliterated name ("阿依·木") carries no Han surname.
  if (dots) return true;
  // Must come before the surname tests: "安全" and "方案" begin with the surnames 安 and 方 and would
  // otherwise pass as names.
  for (std::u32string_view w : kNotNames) {
    if (wordAtRunes(r, 0, w, r.size())) return false;
  }
  for (std::u32string_view s : kCompoundSurnames) {
    if (r.size() >= 3 && wordAtRunes(r, 0, s, r.size())) return true;
  }
  return contains(kSurnames, r[0]);
}

// Accepts the match unchanged or refuses it, without trimming. The neighbours on both sides
// decide, so a run of digits inside a longer code is not taken for a number.
std::optional<EntitySpan> locateNumber(std::string_view text, EntitySpan match) {
  if (match.begin >= match.end || match.end > text.size()) return std::nullopt;
  const char32_t before = runeBefore(text, match.begin);
  const char32_t after = runeAt(text, match.end);
  if (continuesNumber(after)) return std::nullopt;
  // The 6 of "+86" is itself a digit and would refuse the number, hence the exception. The
  // returned span still starts after the country code.
  if (continuesNumber(before)) {
    // The country code written without a break ("+8613912345678").
    if (match.begin < 3 || text.substr(match.begin - 3, 3) != "+86") return std::nullopt;
  }
  return match;
}

// Trims the labels swept in before a name. For "投标人某某建设有限公司" the ending takes 4 of 11 runes, the
// label cut is 3, and runes 3 to 11 remain, "某某建设有限公司".
std::optional<EntitySpan> locateCompany(std::string_view text, EntitySpan match) {
  const std::vector<RuneAt> runes = runesIn(text, match);
  Runes name;
  for (const RuneAt& r : runes) name.push_back(r.r);
  const size_t strong = endingLength(name, kStrongEndings);
  const size_t ending = strong ? strong : endingLength(name, kBareEndings);
  if (!ending) return std::nullopt;
  const size_t stemEnd = runes.size() - ending;
  // The search stops where the ending begins, so the cut cannot pass stemEnd and the subtraction
  // below cannot wrap around.
  const size_t from = afterLastWord(runes, stemEnd, kCompanyLead);
  if (stemEnd - from < 2) return std::nullopt;
  // Bare endings also occur in ordinary phrases, so they need two more checks: no referring word
  // directly in front, and no Han rune directly after the match. A strong ending is evidence
  // enough without them.
  if (!strong) {
    if (contains(kReferenceBeforeEnding, runes[stemEnd - 1].r)) return std::nullopt;
    if (unicode::IsHan(runeAt(text, match.end))) return std::nullopt;
  }
  return spanOf(runes, from, runes.size());
}

// Works inwards from both sides. In "住所某某市某某路12号电话" the tail label sets limit to 11, 市 is at rune
// 4, the lead label ends at 2 and the house number ends at 11, leaving "某某市某某路12号".
std::optional<EntitySpan> locateAddress(std::string_view text, EntitySpan match) {
  const std::vector<RuneAt> runes = runesIn(text, match);
  const size_t limit = firstWord(runes, 0, runes.size(), kAddressTail);
  size_t admin = limit;
  for (size_t i = 0; i < limit; ++i) {
    if (contains(kAdminUnits, runes[i].r) || wordAtRunes(runes, i, U"自治区", limit)) {
      admin = i;
      break;
    }
  }
  if (admin >= limit) return std::nullopt;
  const size_t from = afterLastWord(runes, admin, kAddressLead);
  // At least two runes must name the place in front of its administrative unit; with fewer, the
  // unit character is more likely part of another word.
  if (admin - from < 2) return std::nullopt;
  // The address must locate a place: a house number (a numeral and its unit)
  // or a village or town after the administrative unit.
  size_t to = 0;
  // The scan keeps the end of the last landmark found, so a room number after a house number
  // extends the address, while text behind the final landmark is left out.
  for (size_t i = admin + 1; i < limit;) {
    if (contains(kNumerals, runes[i].r)) {
      size_t j = i;
      while (j < limit && contains(kNumerals, runes[j].r)) ++j;
      if (j < limit && contains(kHouseUnits, runes[j].r)) {
        to = j + 1;
      } else if (wordAtRunes(runes, j, U"单元", limit)) {
        to = j + 2;
      }
      // Continues at the rune after the numerals, whether or not a unit stood there; j is past i
      // here, so the loop moves on.
      i = j;
      continue;
    }
    if (contains(kRuralUnits, runes[i].r)) to = i + 1;
    ++i;
  }
  if (to == 0) return std::nullopt;
  for (size_t i = from; i < to; ++i) {
    if (contains(kNotInAddress, runes[i].r)) return std::nullopt;
  }
  return spanOf(runes, from, to);
}

// Starts at a known position and has no given end, so it reads the run of Han runes and dots
// itself. In "由某某某担任" the prefix moves from to 1 and the suffix moves to from 6 to 4, leaving
// three runes. Whether they begin with a surname is not tested here; ValidPersonName does that.
std::optional<EntitySpan> locatePerson(std::string_view text, size_t nameBegin) {
  std::vector<RuneAt> runes;
  size_t pos = nameBegin;
  // Reads up to 13 runes, one more than a name run may have, so that a run that is too long can be
  // told from one of exactly 12.
  while (pos < text.size() && runes.size() <= kMaxPersonRun) {
    const utf8::Decoded d = utf8::DecodeAt(text, pos);
    if (!d.valid || !isHanOrDot(d.rune)) break;
    runes.push_back({d.rune, pos, d.width});
    pos += d.width;
  }
  if (runes.size() > kMaxPersonRun) return std::nullopt;
  size_t from = 0;
  for (std::u32string_view w : kNamePrefixes) {
    if (wordAtRunes(runes, 0, w, runes.size())) {
      from = w.size();
      break;
    }
  }
  size_t to = runes.size();
  for (std::u32string_view w : kNameSuffixes) {
    // The length test keeps the suffix from overlapping the removed prefix and to - w.size() from
    // going below zero.
    if (to >= from + w.size() && wordAtRunes(runes, to - w.size(), w, to)) {
      to -= w.size();
      break;
    }
  }
  if (to < from + 2 || to - from > 4) return std::nullopt;
  return spanOf(runes, from, to);
}

}  // namespace tendra::similarity
