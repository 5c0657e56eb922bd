/*
 * Checks where the derivative cache root ends up with a default data folder, with one named in the
 * settings, and with none to be found. The root, the settings and the environment belong to the
 * whole process, so the fixture resets the first two around each test.
 */
#include "backend/app/workspace/image_deriv_init.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/settings/settings.h"

namespace tendra::app {
namespace {

class EnsureImageDerivRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    paths::SetProgramDirOverride(program_.Path());
    settings::ResetForTests();
    // An empty root counts as unset. Without this a root left by another test would make the call
    // under test return at once.
    image::SetDerivCacheRoot("");
  }
  void TearDown() override {
    image::SetDerivCacheRoot("");
    settings::ResetForTests();
    paths::SetProgramDirOverride(std::nullopt);
  }
  fileio::TempDir config_, program_;
};

TEST_F(EnsureImageDerivRoot, TheDataFolderOnceThenKept) {
  ensureImageDerivRoot();
  EXPECT_EQ(image::DerivCacheRoot(), (config_.Path() / "varnel" / "data" / "img-deriv").string());
  fileio::TempDir other;
  ::setenv("XDG_CONFIG_HOME", other.Path().c_str(), 1);
  settings::ResetForTests();
  // The default folder now lies under other, so an unchanged root shows that the first one was
  // kept.
  ensureImageDerivRoot();
  EXPECT_EQ(image::DerivCacheRoot(), (config_.Path() / "varnel" / "data" / "img-deriv").string());
}

TEST_F(EnsureImageDerivRoot, TheDataFolderTheSettingsName) {
  fileio::TempDir data;
  settings::UserSettings s;
  s.DataDir = data.Path().string();
  ASSERT_TRUE(settings::SaveUserSettings(s));
  ASSERT_TRUE(settings::InitDataDirFromSettings());
  ensureImageDerivRoot();
  EXPECT_EQ(image::DerivCacheRoot(), (data.Path() / "img-deriv").string());
}

TEST_F(EnsureImageDerivRoot, NoDataFolderLeavesItUnset) {
  const char* home = ::getenv("HOME");
  const std::string saved = home ? home : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  ensureImageDerivRoot();
  // HOME is put back before the check, so it is restored even if that fails.
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(image::DerivCacheRoot(), "");
}

}  // namespace
}  // namespace tendra::app
