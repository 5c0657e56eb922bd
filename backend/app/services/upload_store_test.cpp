/*
 * Checks name cleaning by a table of cases, then runs uploads against a temporary data folder. The
 * second test shares one folder and one list of accepted paths across its successful, refused,
 * oversized and dropped uploads. Its closing checks therefore cover what all of them left behind
 * together, and a new case that keeps a file must change those expectations.
 */
#include "backend/app/services/upload_store.h"

#include <gtest/gtest.h>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

const std::vector<shell::FileFilter> kDocs{{"文档", "*.pdf;*.docx;*.doc"}};

// Lists regular files only, so empty folders do not show. A missing dir sets ec and gives the end
// iterator, hence an empty list.
std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(it->path());
  return out;
}

TEST(UploadStore, NamesAreOneElementOfTheUsersName) {
  const struct {
    const char* sent;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"标书 A.docx", "标书 A.docx"},  {"C:\\\\bids\\\\b.PDF", "b.PDF"}, {"../../x.doc", "x.doc"},
      {"  c.pdf ", "c.pdf"},           {"..", nullptr},                 {"", nullptr},
      {"dir/", nullptr},               {"a\nb.pdf", nullptr},          {"a\x7f.pdf", nullptr},
  };
  for (const auto& c : cases) {
    // Names the failing input in the output, since all cases share the same assertions.
    SCOPED_TRACE(c.sent);
    auto n = uploadFileName(c.sent);
    if (c.name) {
      ASSERT_TRUE(n.has_value());
      EXPECT_EQ(*n, c.name);
    } else {
      EXPECT_FALSE(n.has_value());
    }
  }
  // 252 letters plus the four bytes of ".pdf" make 256, one over the limit.
  EXPECT_FALSE(uploadFileName(std::string(252, 'a') + ".pdf").has_value());
}

// A whole upload lands under its digest and its own name, and only then is it
// accepted; the same bytes again land on the same file; a refused extension
// writes nothing; an upload past the cap or dropped half way leaves nothing.
TEST(UploadStore, WholeUploadsAreKeptOthersLeaveNothing) {
  fileio::TempDir dir;
  std::vector<std::string> accepted;
  auto take = [&](const std::string& p) { accepted.push_back(p); };
  const std::string bytes = "%PDF-1.4 bid";
  const fs::path want = dir.Path() / "uploads" / hash::Sha256Hex(bytes) / "标书.pdf";
  // The second round sends identical bytes under the same name, so it must give the same path and
  // still call take again.
  for (int round = 0; round < 2; ++round) {
    auto up = openUpload(dir.Path(), "标书.pdf", kDocs, take);
    ASSERT_TRUE(up.has_value()) << up.error().Text();
    ASSERT_TRUE((*up)->Write(bytes.substr(0, 5)).has_value());
    ASSERT_TRUE((*up)->Write(bytes.substr(5)).has_value());
    // Before Finish the list holds only earlier rounds: 0 entries in the first, 1 in the second.
    EXPECT_EQ(accepted.size(), static_cast<size_t>(round));
    auto done = (*up)->Finish();
    ASSERT_TRUE(done.has_value()) << done.error().Text();
    EXPECT_EQ((*done)["path"], want.string());
    EXPECT_EQ((*done)["fileName"], "标书.pdf");
    EXPECT_EQ((*done)["fileSize"], bytes.size());
  }
  EXPECT_EQ(accepted, (std::vector<std::string>{want.string(), want.string()}));
  EXPECT_EQ(*fileio::ReadFile(want), bytes);

  // The upper-case extension shows that the message carries it lower-cased.
  auto refused = openUpload(dir.Path(), "run.EXE", kDocs, take);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .exe");
  {
    // A cap of 8 is met exactly by the first write, which passes; the ninth byte is then refused.
    auto over = openUpload(dir.Path(), "big.docx", kDocs, take, 8);
    ASSERT_TRUE(over.has_value());
    ASSERT_TRUE((*over)->Write("12345678").has_value());
    auto st = (*over)->Write("9");
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), kErrUploadTooLarge);
  }
  {
    // Leaving the block destroys the receiver without Finish, which stands for a connection that
    // broke off.
    auto dropped = openUpload(dir.Path(), "half.doc", kDocs, take);
    ASSERT_TRUE(dropped.has_value());
    ASSERT_TRUE((*dropped)->Write("half").has_value());
  }
  // One file is left after five calls, so this also shows that the second round made no duplicate
  // and that no ".part" file remains.
  EXPECT_EQ(FilesUnder(dir.Path() / "uploads"), std::vector<fs::path>{want});
  EXPECT_EQ(accepted.size(), 2u);
}

}  // namespace
}  // namespace tendra::app
