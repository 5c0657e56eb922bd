#include "backend/domain/diff/diff.h"

#include <gtest/gtest.h>

#include <random>

#include "backend/base/utf8.h"

namespace tendra::diff {
namespace {

std::string Show(const std::vector<Chunk>& cs) {
  std::string out;
  for (const Chunk& c : cs) out += c.Type + "[" + c.Text + "]";
  return out;
}

TEST(DiffRunesTest, Table) {
  const Service svc;
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"", "", ""},
      {"投标文件应当密封", "投标文件应当密封", "equal[投标文件应当密封]"},
      {"", "新增内容", "insert[新增内容]"},
      {"删除内容", "", "delete[删除内容]"},
      // One changed character inside a long sentence.
      {"投标人应当按照招标文件的要求编制投标文件并对实质性要求作出响应",
       "投标人应当按照招标文件的要求编制投标文書并对实质性要求作出响应",
       "equal[投标人应当按照招标文件的要求编制投标文]delete[件]insert[書]equal[并对实质性要求作出响应]"},
      // The clean-up moves an edit to the word boundary.
      {"The cat sat.", "The cow and the cat sat.", "equal[The ]insert[cow and the ]equal[cat sat.]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(svc.DiffRunes(c.a, c.b)), c.want) << c.a << " / " << c.b;
}

TEST(DiffRunesTest, ChunkJson) {
  EXPECT_EQ(DumpJson(ToJson(Chunk{"insert", "新"})), R"({"type":"insert","text":"新"})");
}

// Random texts mixing Han characters, Latin letters, combining marks, white
// space and invalid bytes: the equal and deleted chunks rebuild the first text
// (each invalid byte as U+FFFD), the equal and inserted chunks the second, and
// no chunk is empty or invalid UTF-8.
TEST(DiffRunesTest, ChunksRebuildBothTexts) {
  const std::vector<std::string> atoms{"投", "标", "文", "件", "a", "b", " ", "\n", "。",
                                       "e\xCC\x81",  // e + combining acute
                                       "\xCC\x88",   // a lone combining diaeresis
                                       "\xFF", "\xE6\x8A", "\xC0\xAF"};
  std::mt19937 rng(23);
  auto gen = [&] {
    std::string s;
    const size_t n = rng() % 60;
    for (size_t i = 0; i < n; ++i) s += atoms[rng() % atoms.size()];
    return s;
  };
  const Service svc;
  for (int round = 0; round < 300; ++round) {
    std::string a = gen();
    std::string b = round % 3 == 0 ? a + gen() : gen();
    if (round % 5 == 0) b = a.substr(0, a.size() / 2) + gen() + a.substr(a.size() / 2);
    std::string gotA, gotB;
    for (const Chunk& c : svc.DiffRunes(a, b)) {
      ASSERT_FALSE(c.Text.empty());
      ASSERT_TRUE(utf8::Valid(c.Text));
      if (c.Type != kChunkInsert) gotA += c.Text;
      if (c.Type != kChunkDelete) gotB += c.Text;
    }
    ASSERT_EQ(gotA, utf8::FromRunes(utf8::ToRunes(a)));
    ASSERT_EQ(gotB, utf8::FromRunes(utf8::ToRunes(b)));
  }
}

}  // namespace
}  // namespace tendra::diff
