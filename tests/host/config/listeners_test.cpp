// Where the listeners bind: host.toml's [telnet], [web] and [ssh] tables as
// read (and refused), and how they, the command line and the defaults
// combine, with the setting each address and port came from; the front
// ends' table whose rows name them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "host/config/host_config.h"
#include "host/config/listeners.h"
#include "net/front_ends/front_ends.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kModules = "modules = []\n";

host::Result<host::HostConfig> read_config(const std::string& text) {
  obrix::test::TempDir dir;
  std::ofstream(dir.path() / "host.toml", std::ios::binary) << kModules << text;
  return host::read_host_config(dir.path());
}

// For texts expected to be good. A refusal is recorded as a failure, and a default configuration
// is returned so that the caller still has something to work on.
host::HostConfig config_of(const std::string& text) {
  auto config = read_config(text);
  if (auto* error = config.error()) ADD_FAILURE() << *error;
  return config.ok() ? config.value() : host::HostConfig{};
}

TEST(ListenerTables, AreReadWithTheWebTablesOtherKeys) {
  const host::HostConfig c = config_of(
      "[telnet]\nport = 23\nbind = \"0.0.0.0\"\n"
      "[web]\ntrusted_proxies = [\"127.0.0.1\"]\nport = 0\nbind = \"::1\"\n"
      "[ssh]\nport = 22\n");
  EXPECT_EQ(c.telnet.port, 23);
  EXPECT_EQ(c.telnet.bind, "0.0.0.0");
  // Port 0 is a value that was set, not the same as no port: for the web and SSH it means off, and
  // it must not fall through to the default.
  EXPECT_EQ(c.web.port, 0);
  EXPECT_EQ(c.web.bind, "::1");
  EXPECT_EQ(c.trusted_proxies, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(c.ssh.port, 22);
  // A key left out of a table stays empty instead of taking a default here, which lets the
  // resolving step tell whether the operator set it.
  EXPECT_FALSE(c.ssh.bind.has_value());
  EXPECT_FALSE(config_of("").telnet.port.has_value());
}

TEST(ListenerTables, RefuseWhatCannotBeServed) {
  const struct {
    const char* text;
    // Telnet cannot be turned off, so its port 0 is refused and its message offers no 0. A port in
    // quotes is refused like one out of range, and "localhost" is refused because a bind must be
    // an address, not a host name.
    const char* error;
  } cases[] = {
      {"[telnet]\nport = 0\n", "host.toml:3: telnet.port must be a port number from 1 to 65535"},
      {"[ssh]\nport = 65536\n",
       "host.toml:3: ssh.port must be a port number from 1 to 65535, or 0 (off)"},
      {"[web]\nport = -1\n",
       "host.toml:3: web.port must be a port number from 1 to 65535, or 0 (off)"},
      {"[ssh]\nport = \"22\"\n",
       "host.toml:3: ssh.port must be a port number from 1 to 65535, or 0 (off)"},
      {"[telnet]\nbind = \"localhost\"\n",
       "host.toml:3: telnet.bind must be an address (such as \"127.0.0.1\" or \"::\")"},
      {"[web]\nbind = 127\n",
       "host.toml:3: web.bind must be an address (such as \"127.0.0.1\" or \"::\")"},
      {"[ssh]\nbind = \"0.0.0.0\"\nprot = 22\n", "host.toml:4: unknown setting ssh.prot"},
      {"telnet = 23\n", "host.toml:2: telnet must be a table"},
  };
  for (const auto& c : cases) {
    const auto config = read_config(c.text);
    ASSERT_FALSE(config.ok()) << c.text;
    EXPECT_EQ(config.message(), c.error) << c.text;
  }
}

// What each row of the front ends' table resolves to, by its table.
struct Listeners {
  host::ListenAt telnet;
  host::ListenAt web;
  host::ListenAt ssh;
};

// Goes by the table name in each row and not by the row's position, so the order of the rows does
// not matter here. A row with a name not handled below fails the test instead of being passed
// over.
Listeners resolve_listeners(const host::ListenerFlags& flags, const host::HostConfig& config) {
  Listeners got;
  for (const net::FrontEnd& front : net::front_ends()) {
    const host::ListenAt at = host::resolve_listener(front.listener, flags, config);
    const std::string table = front.listener.table;
    if (table == "telnet")
      got.telnet = at;
    else if (table == "web")
      got.web = at;
    else if (table == "ssh")
      got.ssh = at;
    else
      ADD_FAILURE() << "a front end of table " << table;
  }
  return got;
}

// The table's rows: telnet (always served, first: its line is the start's
// last), the web terminal and SSH (port 0: off), each named by its options.
TEST(FrontEnds, OneRowForEachWithItsTableOptionsAndPort) {
  const struct {
    const char* table;
    const char* bind;
    const char* port;
    uint16_t default_port;
    bool may_be_off;
  } want[] = {
      {"telnet", "--bind", "--port", 2323, false},
      {"web", "--web-bind", "--web-port", 8080, true},
      {"ssh", "--ssh-bind", "--ssh-port", 2222, true},
  };
  const auto rows = net::front_ends();
  // Stops the test if the counts differ, since the loop uses one index for both lists.
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].table);
    // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(rows[i].listener.table, want[i].table);
    EXPECT_STREQ(rows[i].listener.bind_option, want[i].bind);
    EXPECT_STREQ(rows[i].listener.port_option, want[i].port);
    EXPECT_EQ(rows[i].listener.default_port, want[i].default_port);
    EXPECT_EQ(rows[i].may_be_off, want[i].may_be_off);
    EXPECT_NE(rows[i].listen, nullptr);
  }
}

// The options given, the tables' settings, and what each listener gets.
TEST(ResolveListeners, OwnOptionThenTableThenBindOrDefault) {
  const struct {
    const char* what;
    // An address comes from the listener's own option, then its table, then --bind, then
    // 127.0.0.1. For telnet --bind is its own option, so in the last case it beats telnet's table,
    // while the web's table beats it. A port comes from the option, then the table, then the
    // default: SSH's option of 0 wins over the table's 22. Where a default is used, the setting
    // named is the option that would change it.
    host::ListenerFlags flags;
    const char* tables;
    Listeners want;
  } cases[] = {
      {"nothing set: the defaults, named by their options",
       {},
       "",
       {{"127.0.0.1", 2323, "--bind", "--port"},
        {"127.0.0.1", 8080, "--bind", "--web-port"},
        {"127.0.0.1", 2222, "--bind", "--ssh-port"}}},
      {"--bind is the address of all three",
       {.bind = "0.0.0.0"},
       "",
       {{"0.0.0.0", 2323, "--bind", "--port"},
        {"0.0.0.0", 8080, "--bind", "--web-port"},
        {"0.0.0.0", 2222, "--bind", "--ssh-port"}}},
      {"telnet and SSH public, the web behind a proxy on loopback",
       {.bind = "0.0.0.0", .own = {{"web", {.bind = "127.0.0.1"}}}},
       "",
       {{"0.0.0.0", 2323, "--bind", "--port"},
        {"127.0.0.1", 8080, "--web-bind", "--web-port"},
        {"0.0.0.0", 2222, "--bind", "--ssh-port"}}},
      {"the tables set each apart",
       {},
       "[telnet]\nport = 23\nbind = \"0.0.0.0\"\n[ssh]\nport = 22\n[web]\nbind = \"::1\"\n",
       {{"0.0.0.0", 23, "host.toml [telnet] bind", "host.toml [telnet] port"},
        {"::1", 8080, "host.toml [web] bind", "--web-port"},
        {"127.0.0.1", 22, "--bind", "host.toml [ssh] port"}}},
      {"a table's bind goes before --bind, its own option before the table",
       {.bind = "10.0.0.1",
        .own = {{"telnet", {.port = 4000}}, {"ssh", {.bind = "10.0.0.2", .port = 0}}}},
       "[telnet]\nport = 23\nbind = \"0.0.0.0\"\n[web]\nbind = \"::1\"\nport = 0\n"
       "[ssh]\nport = 22\nbind = \"0.0.0.0\"\n",
       {{"10.0.0.1", 4000, "--bind", "--port"},
        {"::1", 0, "host.toml [web] bind", "host.toml [web] port"},
        {"10.0.0.2", 0, "--ssh-bind", "--ssh-port"}}},
  };
  // The names of the settings count as well: the right address credited to the wrong setting is a
  // failure.
  const auto same = [](const host::ListenAt& a, const host::ListenAt& b) {
    return a.address == b.address && a.port == b.port && a.address_setting == b.address_setting &&
           a.port_setting == b.port_setting;
  };
  const auto show = [](const host::ListenAt& a) {
    return a.address + " " + std::to_string(a.port) + " (" + a.address_setting + ", " +
           a.port_setting + ")";
  };
  for (const auto& c : cases) {
    const Listeners got = resolve_listeners(c.flags, config_of(c.tables));
    // The text from show() is added because the predicate alone would not say which of the four
    // fields differs.
    EXPECT_PRED2(same, got.telnet, c.want.telnet) << c.what << ": telnet " << show(got.telnet);
    EXPECT_PRED2(same, got.web, c.want.web) << c.what << ": web " << show(got.web);
    EXPECT_PRED2(same, got.ssh, c.want.ssh) << c.what << ": ssh " << show(got.ssh);
  }
}

}  // namespace
