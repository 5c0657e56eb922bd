/*
 * Checks LocalPathsFromUriList against a table of URI lists; it needs no display, since the
 * function only parses text and calls GLib.
 */
#include "backend/platform/shell/window.h"

#include <gtest/gtest.h>

namespace tendra::shell {
namespace {

TEST(DroppedUriList, OnlyLocalFilesDecoded) {
  struct Case {
    const char* name;
    std::string_view list;
    // Expected paths in the list's order; empty where no line names a local file.
    std::vector<std::string> want;
  } cases[] = {
      {"escapes and CRLF", "file:///tmp/a%20b.docx\r\n", {"/tmp/a b.docx"}},
      {"comment and UTF-8", "# dragged\r\nfile:///x/%E6%A0%87%E4%B9%A6.doc", {"/x/标书.doc"}},
      {"two in order", "file:///b.pdf\r\nfile:///a.pdf\r\n", {"/b.pdf", "/a.pdf"}},
      {"localhost is local", "file://localhost/a.docx", {"/a.docx"}},
      {"another host", "file://server/share/a.docx", {}},
      {"not a file", "https://example.com/a.docx\r\n", {}},
      {"broken escape", "file:///a%2", {}},
      {"relative", "a.docx", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure, and EXPECT_EQ lets the later cases still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalPathsFromUriList(c.list), c.want);
  }
}

}  // namespace
}  // namespace tendra::shell
