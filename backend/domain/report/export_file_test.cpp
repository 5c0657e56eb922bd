/*
 * Checks the names, texts and file handling of both workbook exports, partly through their public
 * entry points. The file tests run against real folders and count what remains, since a stray
 * temporary file is as much a failure as a damaged destination. They change process-wide state
 * (TMPDIR, the umask, a resource limit, a signal handler), so each change is undone, and tests of
 * this kind must not run side by side in one process.
 */
#include "backend/domain/report/export_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "backend/base/fileio.h"
#include "backend/domain/report/pair_workbook.h"
#include "backend/domain/report/project_workbook.h"

namespace tendra::report {
namespace {

// Builds the time in the local zone, the one ExportTimeStamp prints in, so the expected stamps do
// not depend on the machine's zone. The -1 lets mktime find out whether daylight saving applies.
timefmt::TimePoint LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return timefmt::FromUnixSeconds(static_cast<int64_t>(std::mktime(&tm)));
}

TEST(ExportFileNames, PairEvidenceNamesAreCleanedAndCut) {
  // Names are cleaned first, then cut to 12 characters: the second case has 13 and loses the last.
  // Names that are empty after cleaning become 文档A and 文档B. In the fourth case three of the four
  // underscores before the date come from the replaced quote and angle brackets, the last is the
  // separator.
  const auto at = LocalTime(2026, 3, 7, 9, 5, 2);
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"甲公司投标文件.docx", "乙公司.pdf", "雷同证据_甲公司投标文件_vs_乙公司_20260307-090502.xlsx"},
      {"一二三四五六七八九十壹贰叁.docx", "b", "雷同证据_一二三四五六七八九十壹贰_vs_b_20260307-090502.xlsx"},
      {".docx", "  .pdf ", "雷同证据_文档A_vs_文档B_20260307-090502.xlsx"},
      {"  a:b?c.docx  ", "x*y|z\"<>", "雷同证据_a_b_c_vs_x_y_z____20260307-090502.xlsx"},
      {"dir.v2/bid", "dir\\a.b\\c", "雷同证据_dir.v2_bid_vs_dir_a.b_c_20260307-090502.xlsx"},
      {"", "", "雷同证据_文档A_vs_文档B_20260307-090502.xlsx"},
  };
  for (const auto& c : cases) EXPECT_EQ(PairEvidenceFileName(c.a, c.b, at), c.want) << c.a;
}

TEST(ExportFileNames, ProjectReportNamesTakeEightCharactersOrReport) {
  // The id is trimmed before its first eight characters are taken; a blank one gives "report", and
  // a shorter one is used whole.
  const auto at = LocalTime(2026, 12, 31, 23, 59, 58);
  EXPECT_EQ(CompareReportFileName("  ", at), "比对报告_report_20261231-235958.xlsx");
  EXPECT_EQ(CompareReportFileName("3f2a9c1e-0b7d-4e21-9a6b-5c3d2e1f0a9b", at),
            "比对报告_3f2a9c1e_20261231-235958.xlsx");
  EXPECT_EQ(CompareReportFileName(" abc ", at), "比对报告_abc_20261231-235958.xlsx");
}

TEST(ExportTexts, RuneCutsAndRiskLabels) {
  EXPECT_EQ(trimRunes("一二三", 3), "一二三");
  EXPECT_EQ(trimRunes("一二三四", 3), "一二三…");
  EXPECT_EQ(trimRunes("一二三四", 0), "一二三四");
  // Tests the limit from both sides: 4000 runes pass without a mark, one more is cut and marked.
  // Each of these characters takes three bytes in UTF-8, so counting bytes would cut the first
  // text too.
  std::string t4000, t4001;
  for (int i = 0; i < 4000; ++i) t4000 += "字";
  t4001 = t4000 + "尾";
  EXPECT_EQ(trimRunes(t4000, 4000), t4000);
  EXPECT_EQ(trimRunes(t4001, 4000), t4000 + "…");
  struct Case {
    const char* level;
    const char* want;
  } cases[] = {{"high", "紧急核查"}, {"medium", "建议核查"}, {"low", "低关注"}, {"", "—"}, {"critical", "critical"}};
  for (const auto& c : cases) EXPECT_EQ(riskLevelLabelCN(c.level), c.want);
  EXPECT_EQ(WithXlsxExtension("/r/out"), "/r/out.xlsx");
  EXPECT_EQ(WithXlsxExtension("/r/OUT.XLSX"), "/r/OUT.XLSX");
  EXPECT_EQ(WithXlsxExtension("/r/a.xlsx.bak"), "/r/a.xlsx.bak.xlsx");
}

// Gives each test its own temporary folder and points TMPDIR at it, so that workbooks left behind
// by SaveWorkbookOver can be counted. TearDown restores the old value, or removes the variable if
// it was not set before.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    tmp_ = dir_.Path() / "tmp";
    std::filesystem::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_) {
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // Files left in the temporary folder or beside dest.
  size_t Leftovers(const std::filesystem::path& folder) {
    size_t n = 0;
    // Each comparison adds 1 or 0. "old.xlsx" is the destination of the failing-copy test and is
    // expected to stay, so it does not count; folders do.
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().filename() != "old.xlsx";
    return n;
  }
  fileio::TempDir dir_{"report-install"};
  std::filesystem::path tmp_;
  std::optional<std::string> oldTmp_;
};

TEST_F(InstallTest, ReplacesTheDestinationWithMode0644AndLeavesNoTemporaryFile) {
  const auto src = dir_.Path() / "src.bin";
  const auto dest = dir_.Path() / "out" / "dest.xlsx";
  ASSERT_TRUE(fileio::WriteFileAtomic(src, "new content", 0600));
  ASSERT_TRUE(fileio::MkdirAll(dest.parent_path()));
  ASSERT_TRUE(fileio::WriteFileAtomic(dest, "old", 0600));
  // This mask would turn a file created with 0644 into 0600, so the mode check below passes only
  // if the final mode does not depend on the umask. The old mask is back before the first
  // assertion, which could leave the test early.
  const mode_t oldMask = ::umask(077);
  auto st = InstallFileCopy(src, dest);
  ::umask(oldMask);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(*fileio::ReadFile(dest), "new content");
  struct stat sb {};
  ASSERT_EQ(::stat(dest.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest.parent_path()), {}), 1);
}

// A copy that stops half way (here: the file-size limit, as a full disk would)
// must leave the file the user chose to replace as it was.
TEST_F(InstallTest, ACopyThatFailsLeavesTheExistingDestinationWhole) {
  const auto src = dir_.Path() / "big.bin";
  const auto dest = dir_.Path() / "old.xlsx";
  const std::string oldContent(1000, 'o');
  ASSERT_TRUE(fileio::WriteFileAtomic(src, std::string(256 << 10, 'n')));
  ASSERT_TRUE(fileio::WriteFileAtomic(dest, oldContent));

  struct rlimit saved {};
  // The 256 KiB source is written before the limit drops to 16 KiB, so only the copy runs into it.
  // SIGXFSZ would by default end the process; ignored, it lets the write fail with an error
  // instead.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered: an unprivileged process may raise it again up to the hard
  // limit, which the restore relies on.
  small.rlim_cur = 16 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto st = InstallFileCopy(src, dest);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(st);
  EXPECT_EQ(*fileio::ReadFile(dest), oldContent);
  EXPECT_EQ(Leftovers(dir_.Path()), 2u) << "only the source and the temporary folder remain";
}

TEST_F(InstallTest, WorkbookDestinationsGetTheExtensionAndBlankOnesAreRefused) {
  PairEvidenceWorkbook wb;
  // The "reports" folder does not exist yet, so this also shows that the export creates the
  // destination's parent.
  auto plain = WritePairEvidenceExcel((dir_.Path() / "reports" / "证据").string(), wb);
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ(*plain, (dir_.Path() / "reports" / "证据.xlsx").string());
  EXPECT_TRUE(std::filesystem::exists(*plain));

  auto upper = WritePairEvidenceExcel((dir_.Path() / "E.XLSX").string(), wb);
  ASSERT_TRUE(upper);
  EXPECT_EQ(*upper, (dir_.Path() / "E.XLSX").string());
  EXPECT_TRUE(std::filesystem::exists(*upper));

  auto blank = WritePairEvidenceExcel("  ", wb);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "empty dest");

  // Covers path cleaning as well: the "." step disappears and the trailing spaces are trimmed from
  // the returned path.
  auto report = WriteCompareExcelToFile({}, (dir_.Path() / "p" / "." / "r.xlsx").string() + "  ", {});
  ASSERT_TRUE(report) << report.error().Text();
  EXPECT_EQ(*report, (dir_.Path() / "p" / "r.xlsx").string());
  EXPECT_EQ(Leftovers(tmp_), 0u) << "temporary workbooks are removed";
}

TEST_F(InstallTest, AFailedWriteLeavesTheDestinationAndNoTemporaryFile) {
  // A regular file stands where a parent folder would be needed, so the folders below it cannot be
  // created.
  const auto blocker = dir_.Path() / "file";
  ASSERT_TRUE(fileio::WriteFileAtomic(blocker, "x"));
  EXPECT_FALSE(WritePairEvidenceExcel((blocker / "sub" / "x.xlsx").string(), {})) << "a folder that cannot be made";

  // A file cannot be renamed over a folder, so installing here has to fail. "inside" shows that
  // the folder was not emptied to make room, and the counts show no leftovers in either place.
  const auto folder = dir_.Path() / "taken.xlsx";
  ASSERT_TRUE(fileio::MkdirAll(folder));
  ASSERT_TRUE(fileio::WriteFileAtomic(folder / "inside", "keep"));
  EXPECT_FALSE(WritePairEvidenceExcel(folder.string(), {}));
  EXPECT_FALSE(WriteCompareExcelToFile({}, folder.string(), {}));
  EXPECT_EQ(*fileio::ReadFile(folder / "inside"), "keep");
  EXPECT_EQ(Leftovers(tmp_), 0u);
  EXPECT_EQ(Leftovers(dir_.Path()), 3u) << "tmp, file and the folder only";
}

}  // namespace
}  // namespace tendra::report
