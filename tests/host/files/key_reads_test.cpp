// Files read within one driver call: a second read in the same call is
// served from what the first found, this process's own changes are seen at
// once, and what is kept from one call to the next (where the change
// notices keep it true) shows every change another process makes between
// the calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "host/api.h"
#include "host/files/file_ops.h"
#include "host/files/read_cache.h"
#include "support/file_services.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeptBytes = host::ReadCache::kChunk * host::ReadCache::kMaxChunks;

class KeyReadsTest : public ::testing::Test {
 protected:
  const fs::path& dir() const { return files_.dir.path(); }
  void begin_call() { files_.services.in_call = true; }
  void end_call() {
    files_.services.in_call = false;
    host::end_call_reads();
  }

  // A change made by another process: the file written whole anew.
  void outside_write(const char* name, const std::string& bytes) const {
    std::ofstream(dir() / name, std::ios::binary | std::ios::trunc) << bytes;
  }

  // What file_open(name, mode) reads, line by line in text mode, in one
  // block at a time otherwise; "<none>" when it opens nothing.
  static std::string contents(const char* name, const char* mode = "r") {
    host::File file = host::file_open(name, mode);
    if (file == nullptr) return "<none>";
    std::string text;
    if (mode[1] == 'b') {
      char block[1000];
      for (std::size_t n; (n = host::file_read(block, 1, sizeof block, file)) > 0;)
        text.append(block, n);
    } else {
      char line[100];
      while (host::file_read_line(line, sizeof line, file) != nullptr) text += line;
    }
    host::file_close(file);
    return text;
  }

  // What the disk holds at `path`, as another process reads it.
  static std::string read_disk(const fs::path& path) {
    if (!fs::exists(path)) return "<none>";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  host::File held_ = nullptr;  // a handle a case leaves open

  static bool write(const char* name, const char* mode, const std::string& bytes) {
    host::File file = host::file_open(name, mode);
    if (file == nullptr) return false;
    const bool whole = host::file_write(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return host::file_close(file) == 0 && whole;
  }

 private:
  obrix::test::FileServices files_;
};

TEST_F(KeyReadsTest, ASecondReadInTheSameCallIsServedAndTheNextCallReadsAgain) {
  outside_write("LIST.DAT", "one\r\ntwo\n");
  begin_call();
  EXPECT_EQ(contents("LIST.DAT"), "one\ntwo\n");
  // Another process's change within the call is what the cache cannot
  // see: the second read shows what the first one found, in either mode.
  outside_write("LIST.DAT", "three\n");
  EXPECT_EQ(contents("LIST.DAT"), "one\ntwo\n");
  EXPECT_EQ(contents("LIST.DAT", "rb"), "one\r\ntwo\n");
  end_call();
  // The next key sees the edit.
  begin_call();
  EXPECT_EQ(contents("LIST.DAT"), "three\n");
  end_call();
  // Outside a driver call nothing is kept at all.
  EXPECT_EQ(contents("LIST.DAT"), "three\n");
  outside_write("LIST.DAT", "four\n");
  EXPECT_EQ(contents("LIST.DAT"), "four\n");
}

// Another process changes a file between two keys, after key upon key has
// read it (and written it, in some), in every way that leaves other bytes
// under its name: the next key reads what the name holds now.
TEST_F(KeyReadsTest, EveryChangeFromOutsideBetweenKeysIsSeenByTheNextKey) {
  const fs::path list = dir() / "LISTS" / "LIST.DAT";
  const struct {
    const char* what;
    std::function<void()> change;
    std::string after;
  } cases[] = {
      {"edited in place", [&] { std::fstream(list, std::ios::in | std::ios::out) << "NEW"; },
       "NEW\n"},
      {"written anew", [&] { std::ofstream(list, std::ios::trunc) << "fresh\n"; }, "fresh\n"},
      {"appended to", [&] { std::ofstream(list, std::ios::app) << "more\n"; }, "old\nmore\n"},
      {"cut short", [&] { fs::resize_file(list, 2); }, "ol"},
      {"renamed over",
       [&] {
         std::ofstream(list.parent_path() / "OTHER.DAT") << "other\n";
         fs::rename(list.parent_path() / "OTHER.DAT", list);
       },
       "other\n"},
      {"deleted", [&] { fs::remove(list); }, "<none>"},
      {"a case variant made beside it",
       [&] {
         fs::rename(list, list.parent_path() / "list.dat");
         std::ofstream(list) << "upper\n";
       },
       "upper\n"},
      {"its directory renamed and another made",
       [&] {
         fs::rename(list.parent_path(), dir() / "OLD");
         fs::create_directory(list.parent_path());
         std::ofstream(list) << "moved\n";
       },
       "moved\n"},
  };
  for (const bool saved : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (saved ? ", the file saved by this process first" : ""));
      fs::remove_all(dir() / "LISTS");
      fs::remove_all(dir() / "OLD");
      fs::create_directory(dir() / "LISTS");
      std::ofstream(list) << "old\n";
      for (int key = 0; key < 3; ++key) {
        begin_call();
        ASSERT_EQ(contents("Lists/List.Dat"), "old\n");
        if (saved) {
          ASSERT_TRUE(write("Lists/List.Dat", "r+", "o"));
        }
        ASSERT_EQ(contents("LISTS\\LIST.DAT", "rb"), "old\n");
        end_call();
      }
      c.change();
      begin_call();
      EXPECT_EQ(contents("Lists/List.Dat"), c.after);
      EXPECT_EQ(contents("LISTS\\LIST.DAT", "rb"), c.after);
      end_call();
    }
  }
}

// A file made within a key is held in memory: one deleted before the key
// ends never reaches the disk; one that outlives the key, or is still there
// when anything else is written or deleted, is on disk with every byte by
// then, before the other change lands; a name another file already answers
// to (in any case) opens that file.
TEST_F(KeyReadsTest, AFileMadeWithinAKeyReachesTheDiskOnlyIfItOutlivesTheKeyOrAnotherChange) {
  const fs::path made = dir() / "TEMP3.TMP";
  const fs::path other = dir() / "OTHER.DAT";
  struct Case {
    const char* what;
    std::function<void()> during;  // after "TEMP3.TMP" is made with "HALDRIM\n3\n"
    std::string on_disk;           // at the key's end; "<none>": not there
  };
  const Case cases[] = {
      {"read and deleted",
       [] {
         EXPECT_EQ(contents("temp3.tmp"), "HALDRIM\n3\n");
         EXPECT_EQ(host::delete_file("Temp3.Tmp"), 0);
         EXPECT_NE(host::delete_file("TEMP3.TMP"), 0);  // gone
         EXPECT_EQ(contents("TEMP3.TMP"), "<none>");
       },
       "<none>"},
      {"left for the next key", [] { EXPECT_EQ(contents("TEMP3.TMP", "rb"), "HALDRIM\n3\n"); },
       "HALDRIM\n3\n"},
      {"appended to and written in place",
       [] {
         EXPECT_TRUE(write("temp3.tmp", "a", "more\n"));
         EXPECT_TRUE(write("TEMP3.TMP", "r+", "h"));
       },
       "hALDRIM\n3\nmore\n"},
      {"another file written meanwhile",
       [&] {
         EXPECT_TRUE(write("OTHER.DAT", "r+", "O"));
         EXPECT_EQ(read_disk(made), "HALDRIM\n3\n");
         EXPECT_EQ(host::delete_file("TEMP3.TMP"), 0);
       },
       "<none>"},
      {"another file deleted meanwhile",
       [&] {
         EXPECT_EQ(host::delete_file("other.dat"), 0);
         EXPECT_EQ(read_disk(made), "HALDRIM\n3\n");
       },
       "HALDRIM\n3\n"},
      {"another file made on disk meanwhile",
       [&] {
         EXPECT_TRUE(write("NEW.DAT", "a", "n"));
         EXPECT_EQ(read_disk(made), "HALDRIM\n3\n");
       },
       "HALDRIM\n3\n"},
      {"written again through a handle held across the key's end",
       [&] { held_ = host::file_open("TEMP3.TMP", "ab"); }, "HALDRIM\n3\n"},
  };
  // The data directory listed and watched, as a running host has it
  // after its first lookup of a name that is not there.
  EXPECT_EQ(contents("MISSING.DAT"), "<none>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(made);
    fs::remove(dir() / "NEW.DAT");
    outside_write("OTHER.DAT", "other");
    begin_call();
    ASSERT_TRUE(write("TEMP3.TMP", "w", "HALDRIM\n3\n"));
    const bool on_disk_at_once = fs::exists(made);
    c.during();
    end_call();
    EXPECT_EQ(on_disk_at_once, false);
    EXPECT_EQ(read_disk(made), c.on_disk);
    if (held_ != nullptr) {
      // The next key writes through it: to the file on disk now.
      begin_call();
      EXPECT_EQ(host::file_write("+", 1, 1, held_), 1u);
      EXPECT_EQ(read_disk(made), "HALDRIM\n3\n+");
      host::file_close(held_);
      held_ = nullptr;
      end_call();
    }
  }
  // A name that a file on disk answers to in another case opens that file.
  outside_write("TEMP4.TMP", "old");
  begin_call();
  ASSERT_TRUE(write("temp4.tmp", "w", "new"));
  EXPECT_EQ(read_disk(dir() / "TEMP4.TMP"), "new");
  EXPECT_FALSE(fs::exists(dir() / "temp4.tmp"));
  end_call();
  // So does one this process made on disk earlier in the same key.
  begin_call();
  ASSERT_TRUE(write("NEW4.TMP", "a", "a"));
  ASSERT_TRUE(write("new4.tmp", "w", "b"));
  end_call();
  EXPECT_EQ(read_disk(dir() / "NEW4.TMP"), "b");
  EXPECT_FALSE(fs::exists(dir() / "new4.tmp"));
}

// A file that could not be made in the directory is not made in memory
// either: the open fails as it would on disk.
TEST_F(KeyReadsTest, NoFileIsMadeInMemoryWhereTheDirectoryRefusesIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write any directory";
  fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(contents("MISSING.DAT"), "<none>");  // the directory listed and watched
  begin_call();
  EXPECT_EQ(host::file_open("TEMP5.TMP", "w"), nullptr);
  end_call();
  fs::permissions(dir(), fs::perms::owner_all);
  begin_call();
  EXPECT_TRUE(write("TEMP5.TMP", "w", "x"));
  end_call();
  EXPECT_EQ(read_disk(dir() / "TEMP5.TMP"), "x");
}

TEST_F(KeyReadsTest, ThisProcesssOwnChangesAreSeenAtOnceUnderAnyCaseOfTheName) {
  struct Case {
    const char* what;
    std::function<bool()> change;
    std::string after;
  };
  const Case cases[] = {
      {"written anew", [] { return write("list.dat", "w", "new\n"); }, "new\n"},
      {"appended to", [] { return write("List.Dat", "a", "more\n"); }, "old\nmore\n"},
      {"written in place", [] { return write("LIST.DAT", "r+", "OLD"); }, "OLD\n"},
      {"deleted", [] { return host::delete_file("list.DAT") == 0; }, "<none>"},
      {"deleted and made anew",
       [] { return host::delete_file("LIST.DAT") == 0 && write("list.dat", "a", "again\n"); },
       "again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outside_write("LIST.DAT", "old\n");
    begin_call();
    ASSERT_EQ(contents("LIST.DAT"), "old\n");
    ASSERT_EQ(contents("list.dat"), "old\n");
    ASSERT_TRUE(c.change());
    EXPECT_EQ(contents("LIST.DAT"), c.after);
    EXPECT_EQ(contents("list.dat"), c.after);
    end_call();
    fs::remove(dir() / "LIST.DAT");
    fs::remove(dir() / "list.dat");
  }
}

TEST_F(KeyReadsTest, AWriteThroughAHandleOpenedBeforeTheReadIsSeen) {
  outside_write("REC.DAT", "aaaa");
  begin_call();
  host::File writer = host::file_open("REC.DAT", "r+b");
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(contents("REC.DAT", "rb"), "aaaa");
  ASSERT_EQ(host::file_write("bb", 1, 2, writer), 2u);
  EXPECT_EQ(contents("REC.DAT", "rb"), "bbaa");
  host::file_close(writer);
  end_call();
}

TEST_F(KeyReadsTest, RecordsAcrossChunksAndBeyondWhatIsKeptReadAsTheFileHolds) {
  // Records of an odd size, so that some straddle two chunks, in a file
  // larger than a cache entry keeps.
  constexpr std::size_t kRecord = 236;
  const std::size_t records = 2 * kKeptBytes / kRecord + 3;
  std::string file;
  for (std::size_t i = 0; i < records; ++i)
    file += std::string(kRecord, static_cast<char>('A' + i % 26));
  file += "tail";
  outside_write("PLAYER.DAT", file);
  begin_call();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "read from the file" : "served from the call's reads");
    host::File f = host::file_open("PLAYER.DAT", "rb");
    ASSERT_NE(f, nullptr);
    for (std::size_t i :
         {std::size_t{0}, std::size_t{17}, std::size_t{18}, records / 2 + 1, records - 1}) {
      char record[kRecord];
      ASSERT_EQ(host::file_seek(f, static_cast<int32_t>(i * kRecord)), 0);
      ASSERT_EQ(host::file_read(record, kRecord, 1, f), 1u) << "record " << i;
      EXPECT_EQ(std::string(record, kRecord), file.substr(i * kRecord, kRecord)) << "record " << i;
    }
    char rest[kRecord];
    EXPECT_EQ(host::file_read(rest, 1, sizeof rest, f), 4u);  // the tail, then the end
    EXPECT_EQ(std::string(rest, 4), "tail");
    host::file_close(f);
    EXPECT_EQ(contents("PLAYER.DAT", "rb"), file);
  }
  end_call();
}

// A read of a chunk or more that the call has not kept goes to the file:
// in one large read, what was kept and what was not join up as the file
// holds them, and what is kept afterwards still serves small reads.
TEST_F(KeyReadsTest, ALargeReadJoinsWhatWasKeptToWhatTheFileHolds) {
  std::string file;
  for (std::size_t i = 0; file.size() < 2 * kKeptBytes + 100; ++i)
    file += "line " + std::to_string(i) + "\n";
  outside_write("LOG.DAT", file);
  begin_call();
  {
    host::File first = host::file_open("LOG.DAT", "r");  // its first chunk kept, no more
    ASSERT_NE(first, nullptr);
    char line[100];
    ASSERT_NE(host::file_read_line(line, sizeof line, first), nullptr);
    EXPECT_EQ(std::string(line), "line 0\n");
    host::file_close(first);
  }
  for (const char* mode : {"rb", "r"}) {
    SCOPED_TRACE(mode);
    host::File f = host::file_open("LOG.DAT", mode);
    ASSERT_NE(f, nullptr);
    char start[10];
    ASSERT_EQ(host::file_read(start, 1, sizeof start, f), sizeof start);  // within the first chunk
    std::string rest(file.size(), '?');
    const std::size_t got = host::file_read(rest.data(), 1, rest.size(), f);
    EXPECT_EQ(std::string(start, sizeof start) + rest.substr(0, got), file);
    host::file_close(f);
  }
  EXPECT_EQ(contents("LOG.DAT", "rb"), file);
  end_call();
}

TEST_F(KeyReadsTest, AMissingFileStaysMissingAndIsFoundOnceMade) {
  begin_call();
  EXPECT_EQ(contents("GONE.DAT"), "<none>");
  EXPECT_FALSE(fs::exists(dir() / "GONE.DAT"));
  outside_write("GONE.DAT", "here\n");
  EXPECT_EQ(contents("gone.dat"), "here\n");
  end_call();
}

}  // namespace
