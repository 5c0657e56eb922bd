/*
 * Runs the system launcher against a shell script named xdg-open and checks which endings of the
 * script count as an error.
 */
#include "backend/app/services/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backend/base/env.h"
#include "backend/base/fileio.h"

namespace tendra::app {
namespace {

// The machine's opener as a stand-in script first on an otherwise empty PATH.
TEST(SystemLauncher, AnOpenerThatFailsIsAnErrorOneThatRunsOnHasStarted) {
  fileio::TempDir dir("launcher");
  ASSERT_TRUE(dir.Ok());
  // The script's folder comes first so that it wins over an installed opener; the system folders
  // follow so that "sleep" is found.
  const env::ScopedEnv path("PATH", dir.Path().string() + ":/bin:/usr/bin");
  const std::filesystem::path opener = dir.Path() / "xdg-open";
  struct Case {
    const char* name;
    const char* script;
    std::string wantError;
  } cases[] = {
      {"no program for the file", "#!/bin/sh\necho 'no method available' >&2\nexit 3\n",
       "[ERR_INTERNAL] 本机没有可打开该文件的程序（xdg-open exit 3）"},
      {"opened and ended", "#!/bin/sh\nexit 0\n", ""},
      {"the viewer runs on in the opener", "#!/bin/sh\nexec sleep 5\n", ""},
  };
  SystemLauncher launcher;
  for (const auto& c : cases) {
    ASSERT_TRUE(fileio::WriteFileAtomic(opener, c.script));
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    // "exit 3" falls within the 1500 ms verdict, while "sleep 5" outlasts it and counts as
    // started. The scripts ignore the target, so it need not exist.
    const Status st = launcher.OpenDefault("/tmp/manual.pdf");
    EXPECT_EQ(st ? std::string() : st.error().Text(), c.wantError) << c.name;
  }
}

}  // namespace
}  // namespace tendra::app
