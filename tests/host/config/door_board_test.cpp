// host.toml's [door] table: the board whose callers a door serves, and what
// is refused there.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>

#include "host/config/host_config.h"
#include "support/temp_dir.h"

namespace {

host::Result<host::HostConfig> read_config(const std::string& text) {
  obrix::test::TempDir dir;
  std::ofstream(dir.path() / "host.toml", std::ios::binary) << "modules = []\n" << text;
  return host::read_host_config(dir.path());
}

TEST(DoorTable, NamesTheBoardOrLeavesItToTheDropFile) {
  const struct {
    const char* text;
    const char* board;
  } cases[] = {
      {"", ""},
      {"[door]\n", ""},
      {"[door]\nboard = \"The Lantern BBS\"\n", "The Lantern BBS"},
  };
  for (const auto& c : cases) {
    const auto config = read_config(c.text);
    ASSERT_TRUE(config.ok()) << config.message();
    EXPECT_EQ(config.value().door_board, c.board) << c.text;
  }
}

TEST(DoorTable, RefusesWhatNamesNoBoard) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[door]\nboard = \"\"\n",
       "host.toml:3: door.board must be a board's name, without control characters"},
      {"[door]\nboard = \"a\\tb\"\n",
       "host.toml:3: door.board must be a board's name, without control characters"},
      {"[door]\nboard = 7\n",
       "host.toml:3: door.board must be a board's name, without control characters"},
      {"[door]\nbord = \"x\"\n", "host.toml:3: unknown setting door.bord"},
      {"door = \"x\"\n", "host.toml:2: door must be a table"},
  };
  for (const auto& c : cases) {
    const auto config = read_config(c.text);
    ASSERT_FALSE(config.ok()) << c.text;
    EXPECT_EQ(config.message(), c.error) << c.text;
  }
}

}  // namespace
