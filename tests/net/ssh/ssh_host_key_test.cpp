#include "host/files/data_files.h"
#include "net/ssh/host_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using net::ssh::HostKey;
using net::ssh::load_or_make_host_key;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// A private key of another type, as the library writes it.
std::string ecdsa_key() {
  ssh_key key = nullptr;
  EXPECT_EQ(ssh_pki_generate(SSH_KEYTYPE_ECDSA_P256, 256, &key), SSH_OK);
  char* text = nullptr;
  EXPECT_EQ(ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text), SSH_OK);
  std::string copy(text);
  ssh_string_free_char(text);
  ssh_key_free(key);
  return copy;
}

std::string fingerprint(const host::Result<HostKey>& result) {
  if (const auto* error = result.error()) {
    ADD_FAILURE() << *error;
    return {};
  }
  return result.value().fingerprint();
}

TEST(HostKey, MadeOnceWithOwnerOnlyAccessAndKeptFromThenOn) {
  obrix::test::TempDir dir;
  const fs::path path = dir.path() / host::kHostKeyFile;
  const std::string first = fingerprint(load_or_make_host_key(dir.path()));
  // "SHA256:" and the base64 of 32 bytes without its padding.
  EXPECT_THAT(first, StartsWith("SHA256:"));
  EXPECT_EQ(first.size(), 7u + 43u);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string text = read_file(path);
  EXPECT_THAT(text, StartsWith("-----BEGIN OPENSSH PRIVATE KEY-----"));

  EXPECT_EQ(fingerprint(load_or_make_host_key(dir.path())), first);
  EXPECT_EQ(read_file(path), text);
  // Nothing else is left behind in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Another directory, another key.
  obrix::test::TempDir other;
  EXPECT_NE(fingerprint(load_or_make_host_key(other.path())), first);
}

TEST(HostKey, AKeyFileThatCannotServeIsReportedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* error;
  };
  const Case cases[] = {
      {"readable by others",
       [](const fs::path& p) {
         obrix::test::TempDir scratch;
         ASSERT_TRUE(load_or_make_host_key(scratch.path()).ok());
         write_file(p, read_file(scratch.path() / host::kHostKeyFile), 0644);
       },
       "others may read this private key (mode 0644); make it 0600"},
      {"not a key", [](const fs::path& p) { write_file(p, "hello\n", 0600); }, "not a private key"},
      {"empty", [](const fs::path& p) { write_file(p, "", 0600); }, "not a private key"},
      {"another type", [](const fs::path& p) { write_file(p, ecdsa_key(), 0600); },
       "not an Ed25519 key"},
      {"a directory",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0700);
       },
       "not a regular file"},
      {"a link to nowhere",
       [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); },
       "cannot be read"},
      // Opened the ordinary way, a FIFO would hold the host until written to.
      {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
      {"a link to a FIFO",
       [](const fs::path& p) {
         ::mkfifo((p.parent_path() / "fifo").c_str(), 0600);
         fs::create_symlink(p.parent_path() / "fifo", p);
       },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    obrix::test::TempDir dir;
    const fs::path path = dir.path() / host::kHostKeyFile;
    c.make(path);
    const std::string before = fs::is_regular_file(path) ? read_file(path) : std::string();
    const auto result = load_or_make_host_key(dir.path());
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.message(), HasSubstr(c.error));
    EXPECT_THAT(result.message(), HasSubstr(path.string()));
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read_file(path), before);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  }
}

TEST(HostKey, ADirectoryThatCannotBeWrittenIsReported) {
  obrix::test::TempDir dir;
  const auto result = load_or_make_host_key(dir.path() / "missing");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.message(), HasSubstr("cannot be written"));
}

}  // namespace
