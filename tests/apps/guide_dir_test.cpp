// Where --help says the guides are: share/doc/obrix beside the program's
// directory once installed there, else the source tree's docs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "command_line.h"
#include "support/temp_dir.h"

namespace {

TEST(GuideDir, InstalledGuidesBesideTheProgramAreNamed) {
  obrix::test::TempDir prefix;
  std::filesystem::create_directories(prefix.path() / "bin");
  EXPECT_EQ(obrix_cli::guide_dir(prefix.path() / "bin"), "docs");
  std::filesystem::create_directories(prefix.path() / "share/doc/obrix");
  // A directory without the operator's guide is no installed one.
  EXPECT_EQ(obrix_cli::guide_dir(prefix.path() / "bin"), "docs");
  std::ofstream(prefix.path() / "share/doc/obrix/operator.md") << "# Running a host\n";
  EXPECT_EQ(obrix_cli::guide_dir(prefix.path() / "bin"), (prefix.path() / "share/doc/obrix").string());
}

TEST(GuideDir, NoProgramDirectoryMeansTheSourceTree) {
  EXPECT_EQ(obrix_cli::guide_dir({}), "docs");
}

}  // namespace
