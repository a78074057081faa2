// Looking for one whole line in a file read in blocks must find exactly the
// lines that reading the file line by line, as text, finds: across block
// boundaries, with carriage returns, zero bytes and lines too long to read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/api.h"
#include "support/file_services.h"
#include "visit/line_reader.h"
#include "visit/line_search.h"

namespace obrix::test {
namespace {

class LineSearchTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    std::ofstream(files_.dir.path() / "log.dat", std::ios::binary) << bytes;
  }
  // What the search says of the file, opened as the visit log is.
  bool searched(const std::string& line) {
    host::File file = host::file_open("log.dat", "rt");
    EXPECT_NE(file, nullptr);
    const bool found = has_line(file, line);
    host::file_close(file);
    return found;
  }
  // What reading the file line by line as text and comparing says.
  bool read_by_lines(const std::string& line) {
    host::File file = host::file_open("log.dat", "rt");
    EXPECT_NE(file, nullptr);
    char read[80];
    bool found = false;
    while (!found && read_line(read, sizeof read, file))
      found = std::strcmp(read, line.c_str()) == 0;
    host::file_close(file);
    return found;
  }

 private:
  FileServices files_;
};

TEST_F(LineSearchTest, FindsWhatReadingByLinesFinds) {
  struct Case {
    std::string file;
    bool found;
  };
  const std::string key = "AnnGAME\n";
  const std::string long_line(100, 'x');
  const Case cases[] = {
      {"AnnGAME\n", true},
      {"BobGAME\nAnnGAME\nCyGAME\n", true},
      {"AnnGAME\r\n", true},
      {"AnnGAME\r\r\n", false},  // one carriage return stays part of the line
      {"AnnGAME\rBob\n", false},
      {"", false},
      {"AnnGAME", false},  // the last line has no line feed
      {"AnnGAME\r", false},
      {"AnneGAME\n", false},
      {"xAnnGAME\n", false},
      {"AnnGAMES\n", false},
      {std::string("Zed\0GAME\nAnnGAME\n", 17), true},
      {std::string("Ann\0GAME\n", 9), false},
      {std::string("AnnGAME\0\n", 9), false},
      {std::string(71, 'x') + "AnnGAME\n", false},  // 79 characters: read whole
      {std::string(72, 'x') + "AnnGAME\n", false},  // cut at 79: its tail is dropped
      {long_line + "\nAnnGAME\n", true},
      {long_line + "AnnGAME\nAnnGAME\n", true},
      {"\n\nAnnGAME\n\n", true},
      {"AnnGAMEAnnGAME\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    write(c.file);
    EXPECT_EQ(read_by_lines(key), c.found);
    EXPECT_EQ(searched(key), c.found);
  }
}

// The line standing across the end of each block read, at every offset
// near it, and as the first line of the next block.
TEST_F(LineSearchTest, FindsTheLineWhereverABlockEnds) {
  const std::string key = "AnnGAME\n";
  for (const std::string ending : {"\n", "\r\n"}) {
    for (std::size_t before = 65536 - 12; before <= 65536 + 4; ++before) {
      std::string file(before - 1, 'b');
      file += '\n';
      file += key.substr(0, key.size() - 1) + ending + "tail\n";
      SCOPED_TRACE(testing::Message() << "line at " << before << ", ending " << ending.size());
      write(file);
      EXPECT_TRUE(searched(key));
      // The line feed before it gone, or one character changed anywhere
      // in it: no longer found.
      std::string joined = file;
      joined[before - 1] = 'b';
      write(joined);
      EXPECT_FALSE(searched(key)) << "joined to the line before";
      for (std::size_t i = 0; i < key.size() - 1; ++i) {
        std::string changed = file;
        changed[before + i] = '#';
        write(changed);
        EXPECT_FALSE(searched(key)) << "changed at " << i;
      }
    }
  }
}

// Files made of many near misses, in blocks of every kind: the search and
// reading by lines agree on each.
TEST_F(LineSearchTest, AgreesWithReadingByLinesOnMixedFiles) {
  const std::vector<std::string> keys = {"AnnGAME\n", "a\n", std::string(78, 'z') + "\n"};
  std::mt19937 random(20261225);
  for (const std::string& key : keys) {
    const std::string body = key.substr(0, key.size() - 1);
    const std::vector<std::string> pieces = {body,       body + "x",
                                             "x" + body, body.substr(0, body.size() / 2),
                                             "\r",       std::string(1, '\0'),
                                             "Bob",      std::string(90, body.front()),
                                             "\n",       "\n",
                                             "\n"};
    for (int round = 0; round < 60; ++round) {
      std::string file;
      const std::size_t size = round % 3 == 0 ? 200 : 65536 + random() % 70000;
      while (file.size() < size) file += pieces[random() % pieces.size()];
      if (round % 2 == 1) file += body + "\r\n";
      SCOPED_TRACE(testing::Message() << "key of " << key.size() << ", round " << round);
      write(file);
      EXPECT_EQ(searched(key), read_by_lines(key));
    }
  }
}

}  // namespace
}  // namespace obrix::test
