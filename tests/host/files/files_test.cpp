// The file layer: DOS-style names mapped into the data directory, the
// names that name no file, the name cache under changes made from outside,
// text and binary reading, and the fault switch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/api.h"
#include "host/files/data_dir.h"
#include "host/files/file_names.h"
#include "host/util/address_lines.h"
#include "host/util/services.h"
#include "support/descriptors_used_up.h"
#include "support/file_faults.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.data_dir = dir_.path();
    host::detail::set_services(&services_);
  }
  void TearDown() override {
    host::detail::set_services(nullptr);
    host::clear_file_faults_for_test();
  }

  const fs::path& dir() const { return dir_.path(); }

  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // What file_open(name, "rb") reads, or "<none>" when it opens nothing.
  static std::string contents(const std::string& name) {
    host::File file = host::file_open(name.c_str(), "rb");
    if (file == nullptr) return "<none>";
    std::string text;
    char block[256];
    for (std::size_t n; (n = host::file_read(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    host::file_close(file);
    return text;
  }

  // What the reference mapping says file_open(name, "rb") must read: a
  // directory opens for binary reading, as with fopen, and reads nothing.
  std::string expected_contents(const std::string& name) const {
    const auto path = host::map_file_name(dir(), name);
    std::error_code ec;
    if (!path || !fs::exists(*path, ec)) return "<none>";
    if (!fs::is_regular_file(*path, ec)) return "";
    return read(*path);
  }

  // The body of OpensAndCreatesWhatTheMappingNamesUnderRandomChanges.
  void random_changes();

  // Every line file_read_line gives, with a buffer of `size` bytes.
  static std::vector<std::string> lines(const char* name, const char* mode, int size) {
    std::vector<std::string> result;
    host::File file = host::file_open(name, mode);
    if (file == nullptr) return result;
    std::vector<char> buffer(size);
    while (host::file_read_line(buffer.data(), size, file) != nullptr)
      result.emplace_back(buffer.data());
    host::file_close(file);
    return result;
  }

  // The console that file problems are named on, at most once per file and
  // minute, as a runtime's is.
  host::Console console_{false};
  host::AddressLines file_lines_{console_, 1};
  void name_problems_on_console() {
    services_.console = &console_;
    services_.file_lines = &file_lines_;
  }
  // The data directory's descriptor and name cache are made afresh at the
  // next file routine.
  void forget_data_dir() { services_.files.reset(); }
  // The descriptors kept open behind the file routines are closed: the
  // next open of each file opens it anew.
  void let_kept_descriptors_go() {
    if (services_.files) services_.files->close_kept();
  }
  std::size_t kept_descriptors() const {
    return services_.files ? services_.files->kept().kept() : 0;
  }

  // How the name cache keeps its listings true from now on: by the kernel's
  // change notices where the filesystem has them, or by the directories'
  // times alone (as on a network filesystem); the data directory emptied.
  enum class Listings { kByNotices, kByTimes };
  void start_afresh(Listings listings) {
    for (const auto& entry : fs::directory_iterator(dir())) fs::remove_all(entry.path());
    services_.files = std::make_shared<host::DataDir>(
        services_.data_dir, listings == Listings::kByNotices ? host::ChangeNotices::covers
                                                             : [](unsigned long) { return false; });
  }
  const host::NameCache& names() const { return services_.files->names(); }

 private:
  obrix::test::TempDir dir_;
  host::detail::Services services_;
};

TEST_F(FilesTest, MapsNamesWithoutRegardToCase) {
  write(dir() / "OBRIX.DAT", "");
  write(dir() / "HALDRIM" / "PLAYER.DAT", "");
  write(dir() / "both" / "case.txt", "");
  write(dir() / "both" / "CASE.TXT", "");
  fs::create_symlink(dir() / "OBRIX.DAT", dir() / "link.dat");

  const struct {
    const char* name;
    fs::path expected;  // relative to the data directory
  } cases[] = {
      {"obrix.dat", "OBRIX.DAT"},
      {"OBRIX.DAT", "OBRIX.DAT"},
      {"Obrix.Dat", "OBRIX.DAT"},
      {"haldrim\\player.dat", "HALDRIM/PLAYER.DAT"},
      {"haldrim/Player.Dat", "HALDRIM/PLAYER.DAT"},
      {"HALDRIM\\New.Dat", "HALDRIM/New.Dat"},  // a new file keeps its case
      {"New.Txt", "New.Txt"},
      {"Missing\\Dir\\File.Txt", "Missing/Dir/File.Txt"},
      {"both\\case.txt", "both/case.txt"},  // an exact match wins
      {"both\\CASE.TXT", "both/CASE.TXT"},
      {"both\\Case.Txt", "both/CASE.TXT"},  // else the smallest variant
      {"LINK.DAT", "link.dat"},             // a link that stays inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mapped = host::map_file_name(dir(), c.name);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, dir() / c.expected);
  }
}

// Each change is made from outside the host, right after the lookup before
// it, so most fall within the same timestamp tick as the one before: a name
// cache that trusted the directory's times alone would miss them. With the
// listings kept by notices, and by the times.
TEST_F(FilesTest, OpensWhatTheDirectoriesHoldAfterEveryOutsideChange) {
  const struct {
    std::function<void(const fs::path&)> change;
    std::string name;
    std::string expected;
  } steps[] = {
      {[](const fs::path& d) { write(d / "d" / "fILE.TXT", "a"); }, "d\\File.Txt", "a"},
      {[](const fs::path& d) { write(d / "d" / "FILE.TXT", "b"); }, "d\\File.Txt", "b"},  // a smaller variant
      {[](const fs::path& d) { write(d / "d" / "File.Txt", "c"); }, "d\\File.Txt", "c"},  // the exact name
      {[](const fs::path& d) { fs::remove(d / "d" / "File.Txt"); }, "d\\File.Txt", "b"},
      {[](const fs::path& d) { fs::rename(d / "d" / "FILE.TXT", d / "d" / "OTHER.TXT"); }, "D/FILE.TXT", "a"},
      {[](const fs::path&) {}, "d/other.txt", "b"},
      {[](const fs::path& d) { fs::remove(d / "d" / "fILE.TXT"); }, "d/file.txt", "<none>"},
      {[](const fs::path& d) { fs::rename(d / "d" / "OTHER.TXT", d / "d" / "file.TXT"); }, "d/FILE.txt", "b"},
      // The directory itself goes and another takes its name.
      {[](const fs::path& d) { fs::rename(d / "d", d / "old"); }, "d/file.txt", "<none>"},
      {[](const fs::path& d) { write(d / "D" / "FILE.TXT", "z"); }, "d/file.txt", "z"},
      {[](const fs::path&) {}, "OLD\\FILE.TXT", "b"},
      // A file replaced by a directory of its name (which reads as nothing),
      // and back.
      {[](const fs::path& d) { fs::remove(d / "D" / "FILE.TXT"); fs::create_directory(d / "D" / "FILE.TXT"); },
       "d/file.txt", ""},
      {[](const fs::path& d) { fs::remove(d / "D" / "FILE.TXT"); write(d / "D" / "file.txt", "y"); },
       "d/FILE.TXT", "y"},
      {[](const fs::path&) {}, "d/FILE.TXT", "y"},
      // The file itself edited in place, cut short, and another renamed
      // over it, each read the same way before and after.
      {[](const fs::path& d) {
         std::fstream(d / "D" / "file.txt", std::ios::in | std::ios::out) << "x";
       },
       "d/FILE.TXT", "x"},
      {[](const fs::path& d) { fs::resize_file(d / "D" / "file.txt", 0); }, "d/FILE.TXT", ""},
      {[](const fs::path& d) {
         write(d / "D" / "new.txt", "w");
         fs::rename(d / "D" / "new.txt", d / "D" / "file.txt");
       },
       "d/FILE.TXT", "w"},
  };
  for (const Listings listings : {Listings::kByNotices, Listings::kByTimes}) {
    SCOPED_TRACE(listings == Listings::kByNotices ? "by notices" : "by times");
    start_afresh(listings);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i << ": " << steps[i].name);
      steps[i].change(dir());
      EXPECT_EQ(contents(steps[i].name), steps[i].expected);
      EXPECT_EQ(expected_contents(steps[i].name),
                steps[i].expected);  // the table agrees with the mapping
    }
  }
}

// A file opened again and again with each mode by the same name, changed
// from outside between the opens in every way that could leave a kept
// descriptor holding another file than the name's: each open reads what
// the name holds, and writes reach it, never a file it no longer names.
TEST_F(FilesTest, AKeptDescriptorHoldsWhatTheNameNamesAfterEveryOutsideChange) {
  const fs::path rec = dir() / "HALDRIM" / "REC.DAT";
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"nothing", [] {}},
      {"renamed over",
       [&] {
         write(rec.parent_path() / "NEW.DAT", "new");
         fs::rename(rec.parent_path() / "NEW.DAT", rec);
       }},
      {"deleted and made anew",
       [&] {
         fs::remove(rec);
         write(rec, "again");
       }},
      {"edited in place", [&] { std::fstream(rec, std::ios::in | std::ios::out) << "E"; }},
      {"cut short", [&] { fs::resize_file(rec, 1); }},
      {"a case variant made beside it",
       [&] {
         fs::rename(rec, rec.parent_path() / "rec.dat");
         write(rec, "upper");
       }},
      {"its directory renamed and another made",
       [&] {
         fs::rename(rec.parent_path(), dir() / "OLD");
         write(rec, "fresh");
       }},
  };
  // Reading in both modes shares one descriptor, as do appending in both.
  const char* const modes[] = {"rb", "r+b", "ab", "r", "a"};
  constexpr std::size_t kAccesses = 3;
  for (const Listings listings : {Listings::kByNotices, Listings::kByTimes}) {
    SCOPED_TRACE(listings == Listings::kByNotices ? "by notices" : "by times");
    start_afresh(listings);
    write(rec, "start");
    for (int round = 0; round < 3; ++round) {  // the descriptors kept by then
      for (const char* mode : modes) {
        host::File file = host::file_open("HALDRIM\\REC.DAT", mode);
        ASSERT_NE(file, nullptr);
        host::file_close(file);
      }
    }
    if (listings == Listings::kByNotices && names().notified("HALDRIM")) {
      EXPECT_EQ(kept_descriptors(), kAccesses);
    } else if (listings == Listings::kByTimes) {
      EXPECT_EQ(kept_descriptors(), 0u);  // nothing tells of a rename
    }
    for (const auto& c : changes) {
      SCOPED_TRACE(c.what);
      c.change();
      for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        const std::string before = read(rec);
        host::File file = host::file_open("HALDRIM\\REC.DAT", mode);
        ASSERT_NE(file, nullptr);
        std::string text(64, '\0');
        if (mode[0] == 'r') {
          text.resize(host::file_read(text.data(), 1, text.size(), file));
          EXPECT_EQ(text, before);
        }
        const bool writes = mode[0] == 'a' || mode[1] == '+';
        if (writes) {
          ASSERT_EQ(host::file_write("+", 1, 1, file), 1u);
        }
        host::file_close(file);
        // Each handle that writes has read to the end first, or appends.
        EXPECT_EQ(read(rec), writes ? before + "+" : before);
      }
    }
  }
}

// A listing read long after the directory's last change may be used again;
// a change from outside still shows at once, even one that sets the
// directory's modification time back to what it was.
TEST_F(FilesTest, ADirectoryLongUnchangedStillShowsEveryChange) {
  write(dir() / "d" / "fILE.TXT", "a");
  const fs::path d = dir() / "d";
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), long_ago, 0), 0);
  EXPECT_EQ(contents("d/file.txt"), "a");
  EXPECT_EQ(contents("d/file.txt"), "a");  // the listing is settled now

  write(d / "FILE.TXT", "b");
  EXPECT_EQ(contents("d/file.txt"), "b");

  ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), long_ago, 0), 0);
  EXPECT_EQ(contents("d/file.txt"), "b");
  fs::remove(d / "FILE.TXT");
  ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), long_ago, 0), 0);  // the old time again
  EXPECT_EQ(contents("d/file.txt"), "a");
}

// Random changes from outside to a few names that differ only in case, in
// the data directory and in a directory whose own name changes case; after
// each one every name opens what the reference mapping names, and a
// creating open creates (or appends to) the file the mapping names. With
// the listings kept by notices, and by the times.
TEST_F(FilesTest, OpensAndCreatesWhatTheMappingNamesUnderRandomChanges) {
  for (const Listings listings : {Listings::kByNotices, Listings::kByTimes}) {
    SCOPED_TRACE(listings == Listings::kByNotices ? "by notices" : "by times");
    start_afresh(listings);
    random_changes();
    if (HasFatalFailure()) return;
  }
}

// The hand-over file as the game makes it and the module reads and deletes
// it, at every entry: the data directory is listed for the first creating
// open only, and each entry still opens the file just made, in any case.
TEST_F(FilesTest, TheHandOverFileOfEveryEntryListsTheDataDirectoryOnce) {
  start_afresh(Listings::kByNotices);
  write(dir() / "OBRIX.DAT", "");
  for (int entry = 0; entry < 20; ++entry) {
    SCOPED_TRACE(entry);
    const std::string hand_over = "HALDRIM\n" + std::to_string(entry) + "\n";
    host::File file = host::file_open("TEMP0.TMP", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(host::file_write(hand_over.data(), 1, hand_over.size(), file), hand_over.size());
    host::file_close(file);
    EXPECT_EQ(contents("TEMP0.TMP"), hand_over);
    EXPECT_EQ(contents("temp0.tmp"), hand_over);
    EXPECT_EQ(host::delete_file("TEMP0.TMP"), 0);
    EXPECT_EQ(contents("Temp0.Tmp"), "<none>");
    EXPECT_EQ(contents("obrix.dat"), "");
  }
  if (!names().notified("")) GTEST_SKIP() << "no change notices for " << dir();
  EXPECT_EQ(names().reads(), 1u);
}

void FilesTest::random_changes() {
  const std::vector<std::string> dirs = {"", "sub/", "SUB/", "Sub/"};
  const std::vector<std::string> files = {"a.txt", "A.TXT", "A.txt", "b.dat", "B.DAT"};
  std::vector<std::string> names;
  for (const auto& d : dirs)
    for (const auto& f : files) names.push_back(d + f);
  std::mt19937 random(1234);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };

  for (int step = 0; step < 300; ++step) {
    const std::string target = pick(names);
    const fs::path path = dir() / target;
    std::error_code ec;
    switch (random() % 7) {
      case 0:
      case 1:
        if (fs::is_directory(path.parent_path(), ec)) write(path, target + "@" + std::to_string(step));
        break;
      case 2:
        fs::remove(path, ec);
        break;
      case 3:
        if (fs::exists(path, ec)) fs::rename(path, dir() / pick(names), ec);
        break;
      case 4: {
        const fs::path sub = dir() / pick({"sub", "SUB", "Sub"});
        if (!fs::exists(sub, ec)) {
          fs::create_directory(sub, ec);
        } else if (random() % 3 == 0) {
          fs::remove_all(sub, ec);
        }
        break;
      }
      case 6: {
        // A directory's times long past, as if nothing had changed there for
        // long: its listing may be trusted from now on.
        const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, (dir() / pick(dirs)).c_str(), long_ago, 0);
        break;
      }
      case 5: {
        // The host creates or appends through the mapping.
        const std::string name = pick(names);
        const auto mapped = host::map_file_name(dir(), name);
        ASSERT_TRUE(mapped.has_value());
        const std::string before = fs::is_regular_file(*mapped, ec) ? read(*mapped) : "";
        host::File file = host::file_open(name.c_str(), "ab");
        EXPECT_EQ(file != nullptr, fs::is_directory(mapped->parent_path(), ec)) << name;
        if (file != nullptr) {
          EXPECT_EQ(host::file_write("+", 1, 1, file), 1u);
          host::file_close(file);
          EXPECT_EQ(read(*mapped), before + "+") << name;
        }
        break;
      }
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(testing::Message() << "step " << step << ": " << name);
      ASSERT_EQ(contents(name), expected_contents(name));
    }
  }
}

// The data directory deleted under the host and made anew at its path:
// the new one is the data directory from then on.
TEST_F(FilesTest, FollowsADataDirectoryMadeAnew) {
  write(dir() / "OBRIX.DAT", "old");
  EXPECT_EQ(contents("obrix.dat"), "old");
  fs::remove_all(dir());
  fs::create_directory(dir());
  EXPECT_EQ(contents("OBRIX.DAT"), "<none>");
  write(dir() / "OBRIX.DAT", "new");
  EXPECT_EQ(contents("OBRIX.DAT"), "new");
  host::File file = host::file_open("New.Txt", "wb");
  ASSERT_NE(file, nullptr);
  host::file_close(file);
  EXPECT_TRUE(fs::exists(dir() / "New.Txt"));
  EXPECT_EQ(host::delete_file("NEW.TXT"), 0);
  EXPECT_FALSE(fs::exists(dir() / "New.Txt"));
}

TEST_F(FilesTest, RefusesNamesThatNameNoFile) {
  obrix::test::TempDir outside;
  write(outside.path() / "secret.txt", "secret");
  fs::create_directories(dir() / "A");
  fs::create_symlink(outside.path(), dir() / "out");
  fs::create_symlink(outside.path() / "secret.txt", dir() / "secret.lnk");
  fs::create_symlink(outside.path() / "created.txt", dir() / "dangling");

  const std::string refused[] = {
      "",
      "\\X",
      "/X",
      "C:\\X",
      "c:X",
      "..\\X",
      "../X",
      "A\\..\\B",
      ".",
      "..",
      "A\\.\\B",
      "A\\\\B",
      "A//B",
      "A\\",
      std::string("A\0B", 3),
      std::string("X\0", 2),
      "out\\secret.txt",
      "OUT/SECRET.TXT",
      "secret.lnk",
      "dangling",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(host::map_file_name(dir(), name).has_value());
    if (name.find('\0') == std::string::npos) {
      EXPECT_EQ(host::file_open(name.c_str(), "rb"), nullptr);
      EXPECT_EQ(host::file_open(name.c_str(), "wb"), nullptr);
      EXPECT_NE(host::delete_file(name.c_str()), 0);
    }
  }
  EXPECT_FALSE(fs::exists(outside.path() / "created.txt"));
  EXPECT_EQ(read(outside.path() / "secret.txt"), "secret");
}

TEST_F(FilesTest, TextModeDropsOnlyACarriageReturnBeforeALineFeed) {
  write(dir() / "T.TXT", "a\r\nb\rc\r\n\r\r\nend\r");
  const std::string as_text = "a\nb\rc\n\r\nend\r";
  const std::string as_binary = "a\r\nb\rc\r\n\r\r\nend\r";

  EXPECT_EQ(lines("t.txt", "r", 80), (std::vector<std::string>{"a\n", "b\rc\n", "\r\n", "end\r"}));
  EXPECT_EQ(lines("t.txt", "rt", 80), lines("t.txt", "r", 80));
  EXPECT_EQ(lines("t.txt", "rb", 80),
            (std::vector<std::string>{"a\r\n", "b\rc\r\n", "\r\r\n", "end\r"}));

  // Whatever the buffer size, a pair split between two reads is still one
  // line end, and nothing is lost or doubled.
  for (int size = 2; size <= 6; ++size) {
    SCOPED_TRACE(size);
    std::string text, binary;
    for (const auto& line : lines("t.txt", "r", size)) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(size - 1));
      text += line;
    }
    for (const auto& line : lines("t.txt", "rb", size)) binary += line;
    EXPECT_EQ(text, as_text);
    EXPECT_EQ(binary, as_binary);
  }

  char block[64] = {};
  host::File file = host::file_open("T.TXT", "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host::file_read(block, 1, sizeof block, file), as_text.size());
  EXPECT_EQ(std::string(block, as_text.size()), as_text);
  host::file_close(file);
}

// Files longer than what one read of the file layer takes: a line end
// whose carriage return ends one read and whose line feed begins the next
// is still one, and binary reads mixed with line reads lose nothing.
TEST_F(FilesTest, ReadsLongFilesWholeAcrossItsOwnReads) {
  std::string text;
  for (std::size_t cr : {4095u, 8191u, 12000u}) {  // the reads are 4096 bytes
    text.append(cr - text.size(), 'x');
    text += "\r\n";
  }
  write(dir() / "LONG.TXT", text);
  std::string expected = text;
  for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);

  std::string joined;
  for (const auto& line : lines("long.txt", "r", 5000)) joined += line;
  EXPECT_EQ(joined, expected);

  host::File file = host::file_open("LONG.TXT", "rb");
  ASSERT_NE(file, nullptr);
  char buffer[100];
  ASSERT_NE(host::file_read_line(buffer, 11, file), nullptr);  // ten bytes through the layer's buffer
  std::string rest(text.size() - 10, '?');
  EXPECT_EQ(host::file_read(rest.data(), 1, rest.size() + 5, file), rest.size());  // then the rest
  EXPECT_EQ(std::string(buffer) + rest, text);
  EXPECT_EQ(host::file_seek(file, 8190), 0);
  ASSERT_EQ(host::file_read(buffer, 1, 4, file), 4u);
  EXPECT_EQ(std::string(buffer, 4), "x\r\nx");
  host::file_close(file);
}

// Text reads of any size, large ones included (which go straight into the
// caller's memory), read what text mode reads: a carriage return ending one
// read and the line feed beginning the next are still one line end, and a
// return that ends the file stays.
TEST_F(FilesTest, TextReadsOfAnySizeDropOnlyTheReturnsBeforeLineFeeds) {
  std::string text;
  bool doubled = false;  // every other line end has a return of its own before it
  for (std::size_t cr : {10u, 4095u, 8191u, 65535u, 70000u, 131071u, 140000u}) {
    text.append(cr - text.size(), 'x');
    text += doubled ? "\r\r\n" : "\r\n";
    doubled = !doubled;
  }
  text += "lone\rreturn\r";
  write(dir() / "LONG.TXT", text);
  std::string expected = text;
  for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos;) expected.erase(at, 1);

  for (std::size_t piece : {1u, 3u, 4095u, 4096u, 5000u, 65536u, 1u << 20}) {
    SCOPED_TRACE(piece);
    host::File file = host::file_open("long.txt", "rt");
    ASSERT_NE(file, nullptr);
    std::string joined;
    std::string block(std::max<std::size_t>(piece, 7), '?');
    // A small read first, so that large ones also start within the buffer.
    std::size_t got = host::file_read(block.data(), 1, 7, file);
    joined.append(block, 0, got);
    while ((got = host::file_read(block.data(), 1, piece, file)) > 0) joined.append(block, 0, got);
    EXPECT_EQ(joined, expected);
    host::file_close(file);
  }

  // A large read that ends on the return of a pair: 7 bytes, the rest of
  // the first buffer, then 8192 bytes straight from the file, the last of
  // them a return whose line feed comes next.
  std::string pair(12287, 'y');
  pair += "\r\nafter";
  write(dir() / "PAIR.TXT", pair);
  host::File file = host::file_open("pair.txt", "rt");
  ASSERT_NE(file, nullptr);
  std::string joined;
  std::string block(8192, '?');
  for (std::size_t piece : {7u, 4089u, 8192u, 8192u}) {
    const std::size_t got = host::file_read(block.data(), 1, piece, file);
    joined.append(block, 0, got);
  }
  EXPECT_EQ(joined, std::string(12287, 'y') + "\nafter");
  host::file_close(file);
}

// Appending writes at the end whatever the position, and a read that
// follows begins where the write ended.
TEST_F(FilesTest, AppendsAtTheEndWhateverThePosition) {
  write(dir() / "A.DAT", "0123");
  host::File file = host::file_open("a.dat", "a+b");
  ASSERT_NE(file, nullptr);
  char two[2];
  ASSERT_EQ(host::file_read(two, 1, 2, file), 2u);  // reading begins at the start
  EXPECT_EQ(std::string(two, 2), "01");
  EXPECT_EQ(host::file_seek(file, 1), 0);
  EXPECT_EQ(host::file_write("AB", 1, 2, file), 2u);
  EXPECT_EQ(host::file_read(two, 1, 2, file), 0u);  // the position is the end now
  EXPECT_EQ(host::file_seek(file, 3), 0);
  ASSERT_EQ(host::file_read(two, 1, 2, file), 2u);
  EXPECT_EQ(std::string(two, 2), "3A");
  EXPECT_EQ(host::file_close(file), 0);
  EXPECT_EQ(read(dir() / "A.DAT"), "0123AB");
}

// An append is all or nothing: one that the disk (here the file size
// limit) stops short is cut back to the old length, reports no record
// written, and the console names the file and the reason.
TEST_F(FilesTest, AnAppendCutShortLeavesTheFileAsItWas) {
  name_problems_on_console();
  host::Console& console = console_;
  host::AddressLines& file_lines = file_lines_;
  const struct {
    const char* mode;
    rlim_t limit;  // the file may not grow past this; it holds 4 bytes
    const char* what;
  } cases[] = {
      {"ab", 9, "part of the record fits"},
      {"a", 9, "text mode, part fits"},
      {"a+b", 9, "reading too, part fits"},
      {"ab", 4, "nothing fits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ": " + c.what);
    write(dir() / "LOG.DAT", "0123");
    const std::size_t lines_before = console.lines().size();
    host::File file = host::file_open("log.dat", c.mode);
    ASSERT_NE(file, nullptr);
    std::size_t written;
    {
      obrix::test::FileSizeLimit limit(c.limit);
      written = host::file_write("ABCDEFGHIJ", 10, 1, file);
    }
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(read(dir() / "LOG.DAT"), "0123");
    // The handle still works, and the next append goes where the cut one was.
    EXPECT_EQ(host::file_write("xy", 1, 2, file), 2u);
    EXPECT_EQ(host::file_close(file), 0);
    EXPECT_EQ(read(dir() / "LOG.DAT"), "0123xy");
    ASSERT_EQ(console.lines().size(), lines_before + 1);
    EXPECT_EQ(console.lines().back(),
              "log.dat: an append of 10 bytes failed: File too large; the file is as it was");
    file_lines.flush(std::chrono::steady_clock::now() + std::chrono::minutes(2));
  }
}

// A failed write is named once per file and minute however often a module
// tries again; when the minute is over one line counts the rest.
TEST_F(FilesTest, FailedWritesAreNamedOncePerFileAndMinute) {
  name_problems_on_console();
  host::Console& console = console_;
  host::AddressLines& file_lines = file_lines_;
  write(dir() / "PLAYER.DAT", std::string(8, 'p'));
  write(dir() / "OTHER.DAT", "o");
  {
    obrix::test::FileSizeLimit limit(8);
    for (int attempt = 0; attempt < 3; ++attempt) {
      host::File file = host::file_open("player.dat", "r+b");
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(host::file_seek(file, 6), 0);
      EXPECT_EQ(host::file_write("WXYZ", 4, 1, file), 0u);  // two bytes fit, two do not
      host::file_close(file);
    }
    host::File other = host::file_open("OTHER.DAT", "ab");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(host::file_write("0123456789", 10, 1, other), 0u);  // 1 + 10 > 8
    host::file_close(other);
  }
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{
                "player.dat: a write of 4 bytes at offset 6 failed after 2: File too large",
                "OTHER.DAT: an append of 10 bytes failed: File too large; the file is as it "
                "was"}));
  file_lines.flush(std::chrono::steady_clock::now() + std::chrono::minutes(2));
  ASSERT_EQ(console.lines().size(), 3u);
  EXPECT_EQ(console.lines().back(),
            "player.dat: 2 more \"write failed\" lines left out in the last minute");
}

// With every descriptor in use, an open fails for that reason, whatever the
// name: the console says so, and the module's error is not the empty one
// of a missing file. Once descriptors are free again every name opens as
// before (nothing learnt while they were short is kept).
TEST_F(FilesTest, AnOpenWithoutADescriptorIsReportedSoAndNotAsAMissingFile) {
  name_problems_on_console();
  host::Console& console = console_;
  write(dir() / "IGMLIST.DAT", "list\n");
  write(dir() / "HALDRIM" / "PLAYER.DAT", "records");
  write(dir() / "OBRIX.DAT", "log\n");
  fs::create_symlink(dir() / "OBRIX.DAT", dir() / "LINK.DAT");
  const struct {
    const char* name;
    const char* mode;
    bool first_use;        // the data directory not yet opened by the file layer
    const char* contents;  // once descriptors are free; nullptr: still missing
  } cases[] = {
      {"IGMLIST.DAT", "r", true, "list\n"},
      {"IGMLIST.DAT", "r", false, "list\n"},
      {"haldrim\\player.dat", "r+b", false, "records"},  // a case variant
      {"HALDRIM\\PLAYER.DAT", "rb", true, "records"},
      {"OBRIX.DAT", "ab", false, "log\n"},
      {"LINK.DAT", "rb", false, "log\n"},  // through a link: the mapped path
      {"MISSING.DAT", "rb", false, nullptr},
      {"MISSING.DAT", "rb", true, nullptr},
  };
  std::set<std::string> reported;
  // Each name as it opens with descriptors to spare. (This also takes the
  // sanitizer build's checks of dynamic types through these paths once
  // beforehand: a first check looks at memory through a pipe, which it
  // could not make without a descriptor.)
  for (const auto& c : cases) {
    if (c.first_use) forget_data_dir();
    host::File file = host::file_open(c.name, c.mode);
    EXPECT_EQ(file != nullptr, c.contents != nullptr) << c.name;
    if (file != nullptr) host::file_close(file);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode + (c.first_use ? ", first use" : ""));
    if (c.first_use) {
      forget_data_dir();
    } else {
      EXPECT_EQ(contents("IGMLIST.DAT"), "list\n");  // the directory is open
    }
    const std::size_t lines_before = console.lines().size();
    let_kept_descriptors_go();  // each open below needs a descriptor of its own
    {
      obrix::test::DescriptorsUsedUp used_up;
      EXPECT_EQ(host::file_open(c.name, c.mode), nullptr);
      EXPECT_STREQ(host::file_open_error(), std::strerror(EMFILE));
    }
    // Named once per file and minute: a module that keeps trying does not
    // flood the console.
    const std::size_t added = reported.insert(c.name).second ? 1 : 0;
    ASSERT_EQ(console.lines().size(), lines_before + added);
    if (added != 0) {
      EXPECT_EQ(console.lines().back(), std::string(c.name) + " could not be opened: " +
                                            std::strerror(EMFILE) + " (out of descriptors)");
    }
    if (c.contents != nullptr) {
      host::File file = host::file_open(c.name, c.mode);
      ASSERT_NE(file, nullptr);
      host::file_close(file);
      EXPECT_EQ(contents(c.name), c.contents);
    } else {
      EXPECT_EQ(host::file_open(c.name, c.mode), nullptr);
      EXPECT_STREQ(host::file_open_error(), "");  // missing, and said so
    }
    EXPECT_EQ(console.lines().size(), lines_before + added);
  }
}

TEST_F(FilesTest, ReadsAtTheEndAndWithTinyBuffers) {
  write(dir() / "E.TXT", "");
  char buffer[4] = {'x', 'x', 'x', 'x'};
  host::File file = host::file_open("e.txt", "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host::file_read_line(buffer, sizeof buffer, file), nullptr);
  EXPECT_EQ(host::file_read_line(buffer, 1, file), nullptr);  // room for no character
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(host::file_read_line(buffer, 0, file), nullptr);
  EXPECT_EQ(host::file_read(buffer, 1, 4, file), 0u);
  host::file_close(file);
}

TEST_F(FilesTest, WritesInPlaceAppendsAndTruncates) {
  write(dir() / "REC.DAT", "0123456789");
  host::File file = host::file_open("rec.dat", "r+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host::file_seek(file, 4), 0);
  EXPECT_EQ(host::file_write("AB", 2, 1, file), 1u);
  EXPECT_NE(host::file_seek(file, -1), 0);
  EXPECT_EQ(host::file_seek(file, 8), 0);
  char two[2];
  EXPECT_EQ(host::file_read(two, 1, 2, file), 2u);
  EXPECT_EQ(std::string(two, 2), "89");
  EXPECT_EQ(host::file_close(file), 0);
  EXPECT_EQ(read(dir() / "REC.DAT"), "0123AB6789");

  file = host::file_open("REC.dat", "ab");
  ASSERT_NE(file, nullptr);
  host::file_write("\r\n", 1, 2, file);  // binary writing changes nothing
  host::file_close(file);
  EXPECT_EQ(read(dir() / "REC.DAT"), "0123AB6789\r\n");

  file = host::file_open("rec.DAT", "w");
  ASSERT_NE(file, nullptr);
  host::file_write("x\n", 1, 2, file);  // nor does text writing
  host::file_close(file);
  EXPECT_EQ(read(dir() / "REC.DAT"), "x\n");
  EXPECT_FALSE(fs::exists(dir() / "rec.DAT"));  // the existing file was opened
}

TEST_F(FilesTest, AcceptsTheStandardModesOnly) {
  write(dir() / "M.DAT", "m");
  for (const char* mode : {"r", "rb", "rt", "r+", "r+b", "rb+", "w", "wb", "w+b", "wb+", "a", "ab",
                           "a+", "a+b", "r+t"}) {
    SCOPED_TRACE(mode);
    host::File file = host::file_open("m.dat", mode);
    EXPECT_NE(file, nullptr);
    host::file_close(file);
  }
  for (const char* mode : {"", "x", "b", "+", "rw", "rbb", "r++", "rbt", "rx", "re", "wx", "wc"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(host::file_open("NEW.DAT", mode), nullptr);
  }
  EXPECT_EQ(host::file_open("M.DAT", nullptr), nullptr);
  EXPECT_EQ(host::file_open(nullptr, "rb"), nullptr);
  EXPECT_FALSE(fs::exists(dir() / "NEW.DAT"));
}

// Nothing but a regular file is read or written, and nothing waits: text
// and appending handles refuse the rest at the open, with the reason; a
// binary handle that works in place may open a directory or a FIFO, and
// then its every read and write fails. A link is looked through to what it
// names. The FIFO with a peer holds bytes that must stay unread, and must
// take none.
TEST_F(FilesTest, ReadsAndWritesNothingButRegularFiles) {
  fs::create_directories(dir() / "SUB");
  ASSERT_EQ(::mkfifo((dir() / "PIPE").c_str(), 0600), 0);  // no peer
  ASSERT_EQ(::mkfifo((dir() / "FED").c_str(), 0600), 0);
  const int peer = ::open((dir() / "FED").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::write(peer, "xyz", 3), 3);
  fs::create_directory_symlink("SUB", dir() / "SUBLINK");
  fs::create_symlink("FED", dir() / "FEDLINK");

  const struct {
    const char* name;
    bool linked;
  } nodes[] = {
      {"sub", false}, {"pipe", false}, {"fed", false}, {"sublink", true}, {"fedlink", true}};
  const struct {
    const char* mode;
    bool in_place;
  } modes[] = {{"r", false},   {"rt", false}, {"r+", false}, {"a", false}, {"ab", false},
               {"a+b", false}, {"rb", true},  {"r+b", true}, {"wb", true}, {"w+b", true}};
  for (const auto& node : nodes) {
    for (const auto& m : modes) {
      SCOPED_TRACE(testing::Message() << node.name << " " << m.mode);
      host::File file = host::file_open(node.name, m.mode);
      if (!m.in_place || node.linked) {
        EXPECT_EQ(file, nullptr);
        EXPECT_STRNE(host::file_open_error(), "");  // a reason, not "missing"
      }
      if (file == nullptr) continue;
      char buffer[16];
      EXPECT_EQ(host::file_read(buffer, 1, sizeof buffer, file), 0u);
      EXPECT_EQ(host::file_read_line(buffer, sizeof buffer, file), nullptr);
      EXPECT_EQ(host::file_write("abc", 1, 3, file), 0u);
      EXPECT_EQ(host::file_close(file), 0);
    }
  }
  EXPECT_EQ(host::file_open("sub", "rt"), nullptr);
  EXPECT_STREQ(host::file_open_error(), "not a regular file");

  EXPECT_NE(host::delete_file("sub"), 0);
  EXPECT_TRUE(fs::is_directory(dir() / "SUB"));
  EXPECT_TRUE(fs::is_empty(dir() / "SUB"));
  char left[8] = {};
  EXPECT_EQ(::read(peer, left, sizeof left), 3);
  EXPECT_STREQ(left, "xyz");
  ::close(peer);
}

TEST_F(FilesTest, FaultSwitchFailsMatchingOpensOnly) {
  write(dir() / "HALDRIM" / "PLAYER.DAT", "p");
  write(dir() / "OTHER.DAT", "o");
  host::fail_opens_for_test("player.dat", "r");

  EXPECT_EQ(host::file_open("HALDRIM\\PLAYER.DAT", "rb"), nullptr);
  EXPECT_EQ(host::file_open("haldrim/player.dat", "r+b"), nullptr);
  host::File file = host::file_open("HALDRIM\\PLAYER.DAT", "ab");
  EXPECT_NE(file, nullptr);
  host::file_close(file);
  file = host::file_open("OTHER.DAT", "rb");
  EXPECT_NE(file, nullptr);
  host::file_close(file);

  host::clear_file_faults_for_test();
  file = host::file_open("HALDRIM\\PLAYER.DAT", "rb");
  EXPECT_NE(file, nullptr);
  host::file_close(file);
}

TEST_F(FilesTest, DeletesThroughTheMapping) {
  write(dir() / "OBRIX.DAT", "log");
  EXPECT_EQ(host::remove_file("obrix.dat"), 0);
  EXPECT_FALSE(fs::exists(dir() / "OBRIX.DAT"));
  EXPECT_NE(host::remove_file("obrix.dat"), 0);

  write(dir() / "TEMP3.TMP", "x");
  EXPECT_EQ(host::delete_file("temp3.tmp"), 0);
  EXPECT_FALSE(fs::exists(dir() / "TEMP3.TMP"));
}

// A delete takes the name in exactly its case when that exists, else the
// variant the mapping names, and never makes or removes anything else.
TEST_F(FilesTest, DeletesTheExactNameFirstAndNothingElse) {
  write(dir() / "case.tmp", "lower");
  write(dir() / "CASE.TMP", "upper");
  write(dir() / "sub" / "x.tmp", "x");
  const struct {
    const char* name;
    bool deleted;
    std::set<std::string> left;  // the data directory's entries after it
    std::function<void()> before = [] {};  // a change from outside first
  } steps[] = {
      {"CASE.TMP", true, {"case.tmp", "sub"}},
      {"Case.Tmp", true, {"sub"}},  // the variant that is left
      {"case.tmp", false, {"sub"}},
      {"SUB\\X.TMP", true, {"sub"}},
      {"SUB\\X.TMP", false, {"sub"}},
      {"MISSING.TMP", false, {"sub"}},
      // Made and deleted from outside after the directories were listed.
      {"NEW.TMP", true, {"sub"}, [&] { write(dir() / "new.tmp", "n"); }},
      {"SUB\\Y.TMP", true, {"sub"}, [&] { write(dir() / "sub" / "Y.tmp", "y"); }},
      {"GONE.TMP", false, {"sub"}, [&] {
         write(dir() / "GONE.TMP", "g");
         fs::remove(dir() / "GONE.TMP");
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    EXPECT_EQ(host::delete_file(step.name) == 0, step.deleted);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, step.left);
  }
  EXPECT_TRUE(fs::is_empty(dir() / "sub"));
}

// A text handle that has read to the end reads no more until a write or a
// seek, as stdio keeps its end-of-file mark; after either it sees the file
// as it is now, and every new open sees the file as it is at that moment.
TEST_F(FilesTest, ATextHandleReadsOnAfterItsEndOnlyWhenMovedOrWritten) {
  write(dir() / "LIST.DAT", "one\n");
  host::File file = host::file_open("list.dat", "r+");
  ASSERT_NE(file, nullptr);
  char line[16];
  ASSERT_NE(host::file_read_line(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(host::file_read_line(line, sizeof line, file), nullptr);
  std::ofstream(dir() / "LIST.DAT", std::ios::binary | std::ios::app) << "two\n";
  EXPECT_EQ(host::file_read_line(line, sizeof line, file), nullptr);
  ASSERT_EQ(host::file_seek(file, 4), 0);
  ASSERT_NE(host::file_read_line(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "two\n");
  EXPECT_EQ(host::file_read_line(line, sizeof line, file), nullptr);
  ASSERT_EQ(host::file_write("three\n", 1, 6, file), 6u);
  ASSERT_EQ(host::file_seek(file, 8), 0);
  ASSERT_NE(host::file_read_line(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "three\n");
  host::file_close(file);

  // Replaced whole by another file between two opens.
  write(dir() / "NEW.DAT", "new\n");
  fs::rename(dir() / "NEW.DAT", dir() / "LIST.DAT");
  EXPECT_EQ(lines("LIST.DAT", "r", 16), std::vector<std::string>{"new\n"});
  fs::remove(dir() / "LIST.DAT");
  EXPECT_TRUE(lines("LIST.DAT", "r", 16).empty());
  EXPECT_FALSE(fs::exists(dir() / "LIST.DAT"));  // a missing file is not made by reading it
}

TEST_F(FilesTest, EveryOpenFailsWithoutARuntime) {
  write(dir() / "OBRIX.DAT", "log");
  host::detail::set_services(nullptr);
  EXPECT_EQ(host::file_open("OBRIX.DAT", "rb"), nullptr);
  EXPECT_EQ(host::file_open("NEW.DAT", "wb"), nullptr);
  EXPECT_NE(host::remove_file("OBRIX.DAT"), 0);
  EXPECT_TRUE(fs::exists(dir() / "OBRIX.DAT"));
  EXPECT_FALSE(fs::exists(dir() / "NEW.DAT"));
}

}  // namespace
