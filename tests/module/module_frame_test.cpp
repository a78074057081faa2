#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/api.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "module/frame.h"
#include "support/file_faults.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "visit/dispatch.h"
#include "visit/records.h"

namespace obrix {
namespace {

const std::string kMenuLine = "`2Check out the `#Glimmerwell`2\n";

std::string entry(int state) {
  return "OBRIX\n" + std::to_string(state) + "\n" + kMenuLine;
}

// Stand-in modules loaded before the Glimmerwell, so that it gets a state
// number other than 1.
host::ModuleDescriptor others[8];
int others_loaded = 0;
void other_init() {
  host::ModuleDescriptor& d = others[others_loaded++];
  d = {};
  host::copy_bounded(d.name, "Other", sizeof d.name);
  host::add_module(&d);
}

// The host runtime on a data directory that outlives it, so that start-ups
// can follow each other on the same files.
class ModuleFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    others_loaded = 0;
    write("OBRIX.MDF", "name = \"Glimmerwell\"\nlibrary = \"OBRIX.so\"\ninit = \"_INIT__QELTA\"\n");
  }
  void TearDown() override {
    rt_.reset();
    host::clear_file_faults_for_test();
  }

  host::Runtime& start_runtime(int channels = 4) {
    rt_.reset();
    host::RuntimeOptions options;
    options.data_dir = dir_.path();
    options.channels = channels;
    options.console = &console_;
    rt_ = std::make_unique<host::Runtime>(options);
    return *rt_;
  }
  // A fresh runtime with `before` stand-in modules, then the Glimmerwell.
  void start_up(int before = 0) {
    host::Runtime& rt = start_runtime();
    for (int i = 0; i < before; ++i) ASSERT_TRUE(rt.load_linked(&other_init).ok());
    const auto error = rt.load_linked(&_INIT__QELTA);
    ASSERT_TRUE(error.ok()) << error.message();
  }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_.path() / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_.path() / name); }

  obrix::test::TempDir dir_;
  host::Console console_{false};
  std::unique_ptr<host::Runtime> rt_;
};

TEST_F(ModuleFrame, StartUpRegistersAnnouncesAndAllocates) {
  start_up();
  EXPECT_STREQ(descriptor.name, "Glimmerwell");
  EXPECT_EQ(descriptor.input, &dispatch_input);
  EXPECT_EQ(descriptor.midnight, &midnight_cleanup);
  EXPECT_EQ(descriptor.shutdown, &module_shutdown);
  for (auto slot : {descriptor.logon, descriptor.slot2, descriptor.slot3, descriptor.logoff,
                    descriptor.hangup, descriptor.slot7}) {
    EXPECT_EQ(slot, nullptr);
  }
  EXPECT_EQ(state_number, 1);
  EXPECT_EQ(read("IGMLIST.DAT"), entry(1));

  const auto& lines = console_.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("KESTRAN IGM \"Glimmerwell\" v1.13") != std::string::npos &&
           l.find("Initialization Successful") != std::string::npos;
  })) << "no start-up line on the console";

  // One zeroed record per channel.
  ASSERT_NE(visit_records, nullptr);
  const auto* bytes = reinterpret_cast<const unsigned char*>(visit_records);
  EXPECT_TRUE(
      std::all_of(bytes, bytes + 4 * sizeof(VisitRecord), [](unsigned char b) { return b == 0; }));
}

TEST_F(ModuleFrame, EntriesAreAppendedAtEveryStartUp) {
  write("IGMLIST.DAT", "GAME\n1\n`2The game\n");
  start_up(1);  // the Glimmerwell is module 2
  EXPECT_EQ(read("IGMLIST.DAT"), "GAME\n1\n`2The game\n" + entry(2));
  start_up(2);  // and 3 at the next start
  EXPECT_EQ(read("IGMLIST.DAT"), "GAME\n1\n`2The game\n" + entry(2) + entry(3));
}

TEST_F(ModuleFrame, StateSevenIsWrittenAsSeven) {
  start_up(6);
  EXPECT_EQ(state_number, 7);
  EXPECT_EQ(read("IGMLIST.DAT"), "OBRIX\n7\n" + kMenuLine);
}

TEST_F(ModuleFrame, LongModuleNameIsCutTo24Characters) {
  write("OBRIX.MDF",
        "name = \"ABCDEFGHIJKLMNOPQRSTUVWXY\"\nlibrary = \"OBRIX.so\"\ninit = \"_INIT__QELTA\"\n");
  start_up();
  EXPECT_STREQ(descriptor.name, "ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST_F(ModuleFrame, SeedIsAlwaysOdd) {
  const int64_t times[] = {0, 1, 2, 0xFFFE, 0xFFFF, 0x10000, 0x12345678, 1700000000, 0xFFFFFFFF};
  for (int64_t t : times) {
    host::Runtime& rt = start_runtime();
    rt.clock().set(t);
    ASSERT_TRUE(rt.load_linked(&_INIT__QELTA).ok());
    EXPECT_EQ(rt.random().last_seed(), uint16_t((t & 0xFFFF) | 1)) << t;
  }
}

// The module seeds from the clock, once a process, and every `play` and door
// call is a process: the host's own unpredictable value keeps the draws of
// processes started in the same second apart. Draws a test queues still come
// out as queued.
TEST_F(ModuleFrame, RuntimesSeededAlikeDrawApart) {
  std::vector<int16_t> draws[2];
  for (std::vector<int16_t>& drawn : draws) {
    host::Runtime& rt = start_runtime();
    rt.clock().set(1700000000);
    ASSERT_TRUE(rt.load_linked(&_INIT__QELTA).ok());
    EXPECT_EQ(rt.random().last_seed(), uint16_t((1700000000 & 0xFFFF) | 1));
    for (int i = 0; i < 16; ++i) drawn.push_back(roll(32767));
    rt.random().queue({7, 0, 32767});
    EXPECT_EQ(roll(32767), 7);
    EXPECT_EQ(roll(32767), 0);
    EXPECT_EQ(roll(32767), 32767);
    EXPECT_EQ(rt.random().queued(), 0u);
  }
  EXPECT_NE(draws[0], draws[1]);
}

// The message file the module opened is closed by its shutdown routine: the
// host no longer takes it for an open file.
TEST_F(ModuleFrame, ShutdownClosesTheMessageFile) {
  start_up();
  const auto refusals = [&] {
    const auto& lines = console_.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("a message file that is not open was selected") != std::string::npos;
    });
  };
  ASSERT_NE(message_file, nullptr);
  host::select_message_file(message_file);
  EXPECT_EQ(refusals(), 0);
  rt_->shutdown();
  host::select_message_file(message_file);
  EXPECT_EQ(refusals(), 1);
}

// The start-up line says "Initialization Successful" only when the entry
// stands whole in IGMLIST.DAT; otherwise it names the file and the reason,
// and the module runs all the same.
TEST_F(ModuleFrame, AModuleListThatCannotBeWrittenIsToldOnTheConsole) {
  struct Case {
    const char* what;
    std::size_t room;  // bytes the list may grow by; kNoLimit: every open refused
    const char* reason;
  };
  constexpr std::size_t kNoLimit = ~std::size_t{0};
  const Case cases[] = {
      {"refused open", kNoLimit, "refused by the test's fault switch"},
      {"nothing written", 0, "the write was cut short"},
      {"cut short", 8, "the write was cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("IGMLIST.DAT", "GAME\n1\n`2The game\n");
    const std::size_t from = console_.lines().size();
    if (c.room == kNoLimit) {
      host::fail_opens_for_test("IGMLIST.DAT", "");
      start_up();
      host::clear_file_faults_for_test();
    } else {
      const test::FileSizeLimit limit(read("IGMLIST.DAT").size() + c.room);
      start_up();
    }
    EXPECT_EQ(read("IGMLIST.DAT").rfind("GAME\n1\n`2The game\n", 0), 0u)
        << "the lines before are kept";
    EXPECT_NE(visit_records, nullptr);
    const auto& lines = console_.lines();
    const auto has = [&](const std::string& text) {
      return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_FALSE(has("Initialization Successful"));
    EXPECT_TRUE(has(std::string("KESTRAN IGM \"Glimmerwell\" v1.13")));
    EXPECT_TRUE(
        has(std::string("Initialization incomplete: IGMLIST.DAT was not written (") + c.reason))
        << (lines.empty() ? "" : lines.back());
  }
}

TEST_F(ModuleFrame, AppendToFile) {
  start_runtime();
  append_to_file("", "EMPTY.TXT");
  EXPECT_FALSE(exists("EMPTY.TXT")) << "an empty text creates nothing";

  write("KEPT.TXT", "old\r\n");
  append_to_file("", "KEPT.TXT");
  EXPECT_EQ(read("KEPT.TXT"), "old\r\n");
  append_to_file("new\n", "kept.txt");  // names match without regard to case
  EXPECT_EQ(read("KEPT.TXT"), "old\r\nnew\n");

  append_to_file("line\n", "TWICE.TXT");
  append_to_file("line\n", "TWICE.TXT");
  EXPECT_EQ(read("TWICE.TXT"), "line\nline\n");

  // A file that exists but cannot be read is appended to, never emptied.
  write("LOCKED.TXT", "kept\n");
  host::fail_opens_for_test("LOCKED.TXT", "r");
  EXPECT_EQ(file_exists("LOCKED.TXT"), 0);
  append_to_file("more\n", "LOCKED.TXT");
  host::clear_file_faults_for_test();
  EXPECT_EQ(read("LOCKED.TXT"), "kept\nmore\n");

  EXPECT_EQ(file_exists("TWICE.TXT"), 1);
  EXPECT_EQ(file_exists("MISSING.TXT"), 0);
  EXPECT_EQ(file_exists("..\\outside"), 0);
}

// A line the disk has no room for is not half written: the file keeps its
// whole lines, and the next line that fits follows them directly.
TEST_F(ModuleFrame, AppendToFileAddsAWholeLineOrNothing) {
  start_runtime();
  write("NEWS.TXT", "old\n");
  {
    obrix::test::FileSizeLimit limit(8);
    append_to_file("a line too long\n", "NEWS.TXT");
  }
  EXPECT_EQ(read("NEWS.TXT"), "old\n");
  append_to_file("next\n", "NEWS.TXT");
  EXPECT_EQ(read("NEWS.TXT"), "old\nnext\n");
  EXPECT_NE(
      std::find(console_.lines().begin(), console_.lines().end(),
                "NEWS.TXT: an append of 16 bytes failed: File too large; the file is as it was"),
      console_.lines().end());
}

TEST_F(ModuleFrame, MidnightDeletesTheVisitLog) {
  start_up();
  write("other.dat", "x\n");
  rt_->run_midnight();  // no log yet: nothing happens
  EXPECT_FALSE(exists("obrix.dat"));

  write("obrix.dat", "Ann GAME\n");
  rt_->run_midnight();
  EXPECT_FALSE(exists("obrix.dat"));
  rt_->run_midnight();
  EXPECT_FALSE(exists("obrix.dat"));
  EXPECT_EQ(read("other.dat"), "x\n");
  EXPECT_EQ(read("IGMLIST.DAT"), entry(1));
}

TEST_F(ModuleFrame, RollSpansZeroToN) {
  struct Case {
    int16_t word;
    int16_t n;
    int16_t expected;
  };
  const Case cases[] = {
      {0, 10, 0},      {32767, 10, 10}, {32766, 10, 9},        {16384, 2, 1},
      {16383, 2, 0},   {32767, 0, 0},   {32767, 32767, 32767}, {1, 32767, 1},
      {32767, -5, -5}, {3276, 10, 0},   {3277, 10, 1},
  };
  host::Runtime& rt = start_runtime();
  for (const Case& c : cases) {
    rt.random().queue_value(c.word);
    EXPECT_EQ(roll(c.n), c.expected) << c.word << " * " << c.n;
  }
}

}  // namespace
}  // namespace obrix
