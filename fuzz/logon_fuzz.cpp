// Keys typed on two connections at the log-on prompt: line input with its
// echo and erase, the log-on and sign-up dialog, and the host's main menu
// for whoever gets through. A byte 1 (a control key, which line input
// ignores) moves the typing to the other connection.
//
// What must hold: every line the dialog is handed is within the line
// limit and holds no control character; a connection that gets through is
// logged on as an account of the file, and no user-id is on two
// connections; the accounts file keeps every account it had, each line a
// valid user-id and a password hash, no user-id twice.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/accounts/account_store.h"
#include "host/accounts/logon.h"
#include "host/files/data_files.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLineLimit = 255;  // the longest line the host's line input takes

// Passes every line on to the real dialog after checking it.
class CheckedDialog : public host::LogonDialog {
 public:
  explicit CheckedDialog(std::unique_ptr<host::LogonDialog> inner) : inner_(std::move(inner)) {}
  void begin(host::Runtime& rt, int channel) override { inner_->begin(rt, channel); }
  void line(host::Runtime& rt, int channel, std::string_view text) override {
    FUZZ_CHECK(text.size() <= kLineLimit);
    for (char c : text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && c != 127);
    inner_->line(rt, channel, text);
  }
  void tick(host::Runtime& rt, Clock::time_point now) override { inner_->tick(rt, now); }
  void closed(host::Runtime& rt, int channel) override { inner_->closed(rt, channel); }

 private:
  std::unique_ptr<host::LogonDialog> inner_;
};

struct Setup {
  fs::path dir;
  std::string accounts;  // the file every input starts from
};

const Setup& setup() {
  static const Setup made = [] {
    Setup s{obrix::fuzz::scratch_dir("logon"), {}};
    for (const char* userid : {"Ann", "Bob Smith"}) {
      s.accounts += std::string(userid) + "\t" +
                    *host::hash_password("secret1", host::HashCost::minimum()) + "\n";
    }
    return s;
  }();
  return made;
}

// The account lines of the file: user-id -> hash; every line must be one.
std::vector<std::string> account_ids(const std::string& file) {
  std::vector<std::string> ids;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);  // no half-written line
    const std::string line = file.substr(at, end - at);
    const std::size_t tab = line.find('\t');
    FUZZ_CHECK(tab != std::string::npos);
    FUZZ_CHECK(host::valid_userid(line.substr(0, tab)));
    FUZZ_CHECK(line.compare(tab + 1, 10, "$argon2id$") == 0);
    for (const std::string& id : ids) FUZZ_CHECK(!host::same_userid(id, line.substr(0, tab)));
    ids.push_back(line.substr(0, tab));
    at = end + 1;
  }
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Setup& s = setup();
  obrix::fuzz::write_file(s.dir / host::kAccountsFile, s.accounts);

  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1000);
  host::Console console(false);
  host::Runtime rt({.data_dir = s.dir, .channels = 2, .module_dir = {}, .console = &console});
  host::LogonOptions options;
  options.cost = host::HashCost::minimum();
  options.synchronous = true;
  options.now = [&now] { return now; };
  options.first_delay = std::chrono::milliseconds(1);
  rt.set_logon_dialog(std::make_unique<CheckedDialog>(
      std::make_unique<host::Logon>(s.dir, console, std::move(options))));

  int channels[2] = {rt.open_logon_channel(), rt.open_logon_channel()};
  FUZZ_CHECK(channels[0] >= 0 && channels[1] >= 0);
  int typing = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char key = static_cast<char>(data[i]);
    if (key == 1) {
      typing = 1 - typing;
      continue;
    }
    const int ch = channels[typing];
    if (ch < 0) continue;
    rt.receive(ch, std::string_view(&key, 1));
    if (key == '\r') {
      now += std::chrono::milliseconds(5);  // delayed answers come due
      rt.tick(now);
    }
    for (int& other : channels) {
      if (other >= 0) (void)rt.take_output(other);
      if (other >= 0 && rt.wants_close(other)) {
        rt.hang_up(other);
        other = -1;
      }
    }
  }

  const std::vector<std::string> ids = account_ids(obrix::fuzz::read_file(s.dir / host::kAccountsFile));
  FUZZ_CHECK(ids.size() >= 2 && ids[0] == "Ann" && ids[1] == "Bob Smith");
  std::set<std::string> online;
  for (int ch : channels) {
    if (ch < 0) continue;
    const std::string userid = rt.userid(ch);
    if (userid.empty()) continue;
    bool known = false;
    for (const std::string& id : ids) known = known || id == userid;
    FUZZ_CHECK(known);
    for (const std::string& other : online) FUZZ_CHECK(!host::same_userid(other, userid));
    online.insert(userid);
  }
  for (int ch : channels) {
    if (ch >= 0) rt.hang_up(ch);
  }
  FUZZ_CHECK(rt.open_channels() == 0);
  return 0;
}
