// Module description files: reading them, their errors, and the display
// name modules ask for by file name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>

#include "host/api.h"
#include "host/config/mdf.h"
#include "host/util/console.h"
#include "host/util/services.h"
#include "support/temp_dir.h"

namespace {

// Checks how a module description file is read, how a bad one is refused, and how a module's
// display name is looked up by file name. Each test writes its text into a fresh temporary
// directory. The reading tests pass the returned path straight to the reader, while the name
// lookup takes only a file name and finds the directory and console through the services installed
// in SetUp.
class MdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.data_dir = dir_.path();
    services_.console = &console_;
    host::detail::set_services(&services_);
  }
  // The installed pointer refers to a member of this fixture, so it is cleared before the members
  // are destroyed.
  void TearDown() override { host::detail::set_services(nullptr); }

  std::filesystem::path write(const std::string& text) {
    const auto path = dir_.path() / "OBRIX.MDF";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned; a second call replaces the first text.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  obrix::test::TempDir dir_;
  host::Console console_{false};
  host::detail::Services services_;
};

constexpr const char* kGood =
    "name = \"Glimmerwell\"\nlibrary = \"OBRIX.so\"\ninit = \"_INIT__QELTA\"\n";

TEST_F(MdfTest, ReadsTheThreeKeys) {
  const auto read = host::read_mdf(write(kGood));
  ASSERT_TRUE(read.ok()) << read.message();
  const auto& d = read.value();
  EXPECT_EQ(d.name, "Glimmerwell");
  EXPECT_EQ(d.library, "OBRIX.so");
  EXPECT_EQ(d.init, "_INIT__QELTA");
}

TEST_F(MdfTest, RefusesBadFiles) {
  const struct {
    std::string text;
    std::string reason;  // with the file's line where there is one
  } cases[] = {
      {"name = \"G\"\nlibrary = \"OBRIX.so\"\n", "the key \"init\" is missing"},
      {"name = \"G\"\nlibrary = 5\ninit = \"i\"\n", ":2: \"library\" must be a non-empty text"},
      {"name = \"\"\nlibrary = \"l\"\ninit = \"i\"\n", ":1: \"name\" must be a non-empty text"},
      {std::string(kGood) + "colour = \"red\"\n", ":4: unknown key \"colour\""},
      {"name = \"G\nlibrary = \"l\"\n", ":1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = host::read_mdf(write(c.text));
    ASSERT_FALSE(read.ok());
    const std::string& error = read.message();
    // The message must begin with the full path; the reason may follow anywhere after it.
    EXPECT_TRUE(error.starts_with((dir_.path() / "OBRIX.MDF").string())) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(MdfTest, ModuleNameByFileName) {
  write(kGood);
  EXPECT_STREQ(host::mdf_module_name("obrix.mdf"), "Glimmerwell");
  EXPECT_STREQ(host::mdf_module_name("OBRIX.MDF"), "Glimmerwell");
  EXPECT_TRUE(console_.lines().empty());

  for (int i = 0; i < 2; ++i) EXPECT_STREQ(host::mdf_module_name("MISSING.MDF"), "");
  EXPECT_STREQ(host::mdf_module_name("..\\OBRIX.MDF"), "");
  // Three failed lookups give two lines, because the repeated MISSING.MDF adds none.
  ASSERT_EQ(console_.lines().size(), 2u);  // each problem reported once
  EXPECT_NE(console_.lines()[0].find("MISSING.MDF"), std::string::npos);

  // Without services, even the name found above comes back empty.
  host::detail::set_services(nullptr);
  EXPECT_STREQ(host::mdf_module_name("OBRIX.MDF"), "");
}

}  // namespace
