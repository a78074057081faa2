// Start-up from host.toml: description files, libraries opened with dlopen,
// init routines, and the errors that stop the start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/config/host_config.h"
#include "host/runtime/module_library.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "support/plain.h"
#include "support/temp_dir.h"

namespace {

// Starts a host runtime on small directories written for each test and checks what it loads,
// prints and refuses. A test writes host.toml and the module descriptions first, then builds a
// runtime over that directory and calls start(), which reads them, so files written later come too
// late for it. Results come back in three ways: the status of start(), the runtime's own
// accessors, and the console shared by the runtimes of a test. Text for a channel is drained by
// take_output, so an exact comparison covers only what came since the last call.
constexpr const char* kFixtureA = "name = \"Fixture A\"\nlibrary = \"FIXA.so\"\ninit = \"fixture_init\"\n";
// Both descriptions name the same init routine, so a host with both modules depends on each name
// being looked up in that module's own library.
constexpr const char* kFixtureB = "name = \"Fixture B\"\nlibrary = \"FIXB.so\"\ninit = \"fixture_init\"\n";

// GoogleTest builds a new fixture object for each test, so neither files nor console lines pass
// from one test to the next.
class ModuleLoaderTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // start() reads it. Writing a name again replaces the file's whole text.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }

  // The module directory defaults to the one with the built fixture libraries. Tests of the
  // library search pass another, or an empty path for none. The host is only built here; the
  // caller starts it.
  std::unique_ptr<host::Runtime> make(std::filesystem::path module_dir = OBRIX_FIXTURE_DIR) {
    // The runtime gets a pointer to the fixture's console, not a console of its own. The tests
    // keep the runtime in a local variable, so it is gone before the console is.
    return std::make_unique<host::Runtime>(host::RuntimeOptions{dir_.path(), 4, module_dir, &console_});
  }

  // The console lines that end with text, in order, without their time stamps.
  std::vector<std::string> console_ending(std::string_view text) const {
    std::vector<std::string> found;
    for (const std::string& l : console_.lines()) {
      // The length test must come first: for a line shorter than text the subtraction would wrap
      // round and compare would throw. With text "midnight" (8 characters) and a line of 20, the
      // comparison starts at position 12.
      if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) found.push_back(l);
    }
    return found;
  }

  obrix::test::TempDir dir_;
  // Collects the lines of every runtime the test makes, and can still be read after a runtime has
  // shut down.
  host::Console console_{false};
};

TEST_F(ModuleLoaderTest, StartLoadsTheListedModulesInOrder) {
  // The list puts B before A, so alphabetical loading would show. It also writes fixb.mdf where
  // the file is FIXB.MDF, so names must match without regard to case. The limits must agree with
  // each other too: a hashing worker needs 64 MB, so 6 need 384, which the default of 256 would
  // not hold but 512 does.
  write("host.toml",
        "# test host\nmodules = [\"fixb.mdf\", \"FIXA.MDF\"]\n[session]\n"
        "logon_idle_seconds = 30\nidle_seconds = 600\n[web]\ntrusted_proxies = [\"10.0.0.1\", "
        "\"::1\"]\n"
        "[limits]\nper_address = 0\nsignups_per_hour = 20\nlogon_seconds = 300\n"
        "hashing_workers = 6\nhashing_memory_mb = 512\n");
  write("FIXA.MDF", kFixtureA);
  write("FIXB.MDF", kFixtureB);
  auto rt = make();
  ASSERT_EQ(rt->start(), host::Status::success());

  EXPECT_EQ(rt->module_names(), (std::vector<std::string>{"Fixture B", "Fixture A"}));
  const auto started = console_ending("Initialization Successful");
  // Stops the test here if the count is wrong, since the lines below index both elements.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_NE(started[0].find("Fixture B: "), std::string::npos);
  EXPECT_NE(started[1].find("Fixture A: "), std::string::npos);
  EXPECT_EQ(rt->config().logon_idle_seconds, 30);
  EXPECT_EQ(rt->config().idle_seconds, 600);
  EXPECT_EQ(rt->config().trusted_proxies, (std::vector<std::string>{"10.0.0.1", "::1"}));
  // Zero is a valid limit meaning off, and must not be taken for a missing key, which would give
  // 8.
  EXPECT_EQ(rt->config().per_address, 0);
  EXPECT_EQ(rt->config().failed_logons, 5);  // not given: the default
  EXPECT_EQ(rt->config().signups_per_hour, 20);
  EXPECT_EQ(rt->config().logon_seconds, 300);
  EXPECT_EQ(rt->config().hashing_workers, 6);
  EXPECT_EQ(rt->config().hashing_memory_mb, 512);

  const int ch = rt->open_channel("ann");
  const std::string menu = test_support::without_colours(rt->take_output(ch));
  EXPECT_LT(menu.find("1  Fixture B"), menu.find("2  Fixture A"));
  rt->receive(ch, "2");
  // The typed 2 is echoed before the module's own answer. The menu is absent because the earlier
  // take_output had already removed it.
  EXPECT_EQ(rt->take_output(ch), "2\nFixture A input\n");

  rt->run_midnight();
  rt->shutdown();
  // Both lists are read after the shutdown; the ending of each line tells the two events apart.
  // Index 0 is B and index 1 is A in both, as modules are called in the order of the list.
  const auto midnight = console_ending("midnight");
  const auto shutdown = console_ending("shutdown");
  ASSERT_EQ(midnight.size(), 2u);
  ASSERT_EQ(shutdown.size(), 2u);
  EXPECT_NE(midnight[0].find("Fixture B"), std::string::npos);
  EXPECT_NE(shutdown[1].find("Fixture A"), std::string::npos);
}

TEST_F(ModuleLoaderTest, LibraryIsFoundNextToTheProgramWhenNotInTheModuleDirectory) {
  write("host.toml", "modules = [\"FIXA.MDF\"]\n");
  write("FIXA.MDF", kFixtureA);
  obrix::test::TempDir empty;
  // Two ways for the module directory to be of no help: none given, and one that exists but lacks
  // the library. In both the search must go on to the places derived from the program's directory.
  for (const std::filesystem::path& module_dir : {std::filesystem::path(), empty.path()}) {
    SCOPED_TRACE(module_dir);
    // Each pass needs a new runtime, since one that has started refuses to start again.
    auto rt = make(module_dir);
    ASSERT_EQ(rt->start(), host::Status::success());
    EXPECT_EQ(rt->module_names(), (std::vector<std::string>{"Fixture A"}));
    // Defaults stand for a [session] table left out.
    EXPECT_EQ(rt->config().logon_idle_seconds, 120);
    EXPECT_EQ(rt->config().idle_seconds, 900);
    EXPECT_TRUE(rt->config().trusted_proxies.empty());
    EXPECT_EQ(rt->config().per_address, 8);
    EXPECT_EQ(rt->config().failed_logons, 5);
    EXPECT_EQ(rt->config().hashing_workers, 0);  // from the cores and the memory
    // Room for four workers at 64 MB each, which is why asking for five without raising this
    // setting is an error.
    EXPECT_EQ(rt->config().hashing_memory_mb, 256);
    EXPECT_EQ(rt->config().signups_per_hour, 3);
  }
}

// A build tree has the modules beside the program; an installed host has
// them in lib/obrix beside the program's directory.
TEST(ModulePlaces, TheModuleDirectoryThenBesideTheProgramThenTheInstalledModules) {
  using Paths = std::vector<std::filesystem::path>;
  // The last place is the program directory's parent with lib/obrix added: /usr/bin gives /usr,
  // then /usr/lib/obrix.
  EXPECT_EQ(host::module_places("/srv/mods", "/usr/bin"),
            (Paths{"/srv/mods", "/usr/bin", "/usr/lib/obrix"}));
  // An empty module directory is left out of the result instead of standing in it as an empty
  // path.
  EXPECT_EQ(host::module_places({}, "/usr/bin"), (Paths{"/usr/bin", "/usr/lib/obrix"}));
  EXPECT_EQ(host::module_places({}, "/home/op/obrix/build/default/bin"),
            (Paths{"/home/op/obrix/build/default/bin", "/home/op/obrix/build/default/lib/obrix"}));
  // No program directory (/proc not mounted): the module directory alone.
  EXPECT_EQ(host::module_places("/srv/mods", {}), (Paths{"/srv/mods"}));
  // With neither directory known the result is an empty list, not an error.
  EXPECT_TRUE(host::module_places({}, {}).empty());
}

TEST_F(ModuleLoaderTest, EmptyModuleListLeavesTheMenuWithLogOffOnly) {
  write("host.toml", "modules = []\n");
  auto rt = make();
  ASSERT_EQ(rt->start(), host::Status::success());
  const int ch = rt->open_channel("ann");
  const std::string menu = test_support::without_colours(rt->take_output(ch));
  EXPECT_NE(menu.find("x  Log off"), std::string::npos);
  EXPECT_EQ(menu.find("1  "), std::string::npos);
  // A second start is refused even though the first loaded no modules.
  EXPECT_EQ(rt->start(), host::Status::error("the host has already started"));
}

TEST_F(ModuleLoaderTest, StartUpErrorsSayWhatAndWhere) {
  // A null pointer means the file is not written at all, which differs from an empty file. The
  // expected text is only a part of the message, so it can stop before pieces that vary, such as
  // the temporary directory's path.
  struct Case {
    const char* what;
    const char* host_toml;  // nullptr: no host.toml
    const char* mdf;        // written as X.MDF unless nullptr
    const char* expected;   // the error holds this
  };
  const Case cases[] = {
      {"no host.toml", nullptr, nullptr, "host.toml: not found in "},
      {"bad TOML", "modules = [\"X.MDF\"\n", nullptr, "host.toml:1: "},
      {"modules not a list", "modules = 3\n", nullptr, "host.toml:1: modules must be a list"},
      {"module name not text", "modules = [\"X.MDF\", 4]\n", kFixtureA,
       "host.toml:1: modules must be a list"},
      {"no modules key", "[session]\nidle_seconds = 5\n", nullptr, "host.toml: no modules list"},
      {"unknown key", "modules = []\ncolour = 1\n", nullptr, "host.toml:2: unknown setting colour"},
      {"unknown session key", "modules = []\n[session]\nidle = 1\n", nullptr,
       "host.toml:3: unknown setting session.idle"},
      {"idle time not positive", "modules = []\n[session]\nidle_seconds = -5\n", nullptr,
       "host.toml:3: idle_seconds must be a positive"},
      {"idle time not a number", "modules = []\n[session]\nlogon_idle_seconds = \"soon\"\n",
       nullptr, "host.toml:3: logon_idle_seconds must be a positive"},
      {"unknown web key", "modules = []\n[web]\nproxies = []\n", nullptr,
       "host.toml:3: unknown setting web.proxies"},
      {"proxy list not a list", "modules = []\n[web]\ntrusted_proxies = \"10.0.0.1\"\n", nullptr,
       "host.toml:3: trusted_proxies must be a list of addresses"},
      {"proxy not an address",
       "modules = []\n[web]\ntrusted_proxies = [\"10.0.0.1\", \"proxy.lan\"]\n", nullptr,
       "host.toml:3: trusted_proxies must be a list of addresses"},
      {"web not a table", "modules = []\nweb = 1\n", nullptr, "host.toml:2: web must be a table"},
      {"unknown limit", "modules = []\n[limits]\nper_user = 1\n", nullptr,
       "host.toml:3: unknown setting limits.per_user"},
      {"negative limit", "modules = []\n[limits]\nper_address = -1\n", nullptr,
       "host.toml:3: limits.per_address must be a whole number from 0 (off)"},
      {"limit not a number", "modules = []\n[limits]\nfailed_logons = \"five\"\n", nullptr,
       "host.toml:3: limits.failed_logons must be a whole number"},
      {"limit not whole", "modules = []\n[limits]\nsignups_per_hour = 2.5\n", nullptr,
       "host.toml:3: limits.signups_per_hour must be a whole number"},
      {"hashing workers negative", "modules = []\n[limits]\nhashing_workers = -1\n", nullptr,
       "host.toml:3: limits.hashing_workers must be a whole number from 0 (as many as the cores"},
      {"hashing workers not a number", "modules = []\n[limits]\nhashing_workers = \"4\"\n", nullptr,
       "host.toml:3: limits.hashing_workers must be a whole number"},
      {"hashing memory below one hash", "modules = []\n[limits]\nhashing_memory_mb = 63\n", nullptr,
       "host.toml:3: limits.hashing_memory_mb must be a whole number from 64 (one hash)"},
      {"hashing memory off", "modules = []\n[limits]\nhashing_memory_mb = 0\n", nullptr,
       "host.toml:3: limits.hashing_memory_mb must be a whole number from 64"},
      {"more workers than the memory holds",
       "modules = []\n[limits]\nhashing_workers = 8\nhashing_memory_mb = 256\n", nullptr,
       "host.toml:3: limits.hashing_workers = 8 needs 512 MB for hashing, more than "
       "limits.hashing_memory_mb (256)"},
      {"more workers than the default memory", "modules = []\n[limits]\nhashing_workers = 5\n", nullptr,
       "host.toml:3: limits.hashing_workers = 5 needs 320 MB"},
      {"limits not a table", "modules = []\nlimits = 3\n", nullptr,
       "host.toml:2: limits must be a table"},
      {"unknown metrics key", "modules = []\n[metrics]\npath = \"/m\"\n", nullptr,
       "host.toml:3: unknown setting metrics.path"},
      {"metrics port too large", "modules = []\n[metrics]\nport = 70000\n", nullptr,
       "host.toml:3: metrics.port must be a port number from 0 (off) to 65535"},
      {"metrics port not a number", "modules = []\n[metrics]\nport = \"9100\"\n", nullptr,
       "host.toml:3: metrics.port must be a port number"},
      {"metrics bind not an address", "modules = []\n[metrics]\nbind = \"localhost\"\n", nullptr,
       "host.toml:3: metrics.bind must be an address"},
      {"metrics not a table", "modules = []\nmetrics = 9100\n", nullptr,
       "host.toml:2: metrics must be a table"},
      {"missing MDF", "modules = [\"NOPE.MDF\"]\n", nullptr,
       "NOPE.MDF: module description not found in "},
      {"MDF without init", "modules = [\"X.MDF\"]\n", "name = \"X\"\nlibrary = \"FIXA.so\"\n",
       "X.MDF: the key \"init\" is missing"},
      {"missing library", "modules = [\"X.MDF\"]\n",
       "name = \"X\"\nlibrary = \"missing.so\"\ninit = \"fixture_init\"\n",
       "X.MDF: module library missing.so not found (looked in "},
      {"library as a path", "modules = [\"X.MDF\"]\n",
       "name = \"X\"\nlibrary = \"../FIXA.so\"\ninit = \"fixture_init\"\n",
       "X.MDF: library \"../FIXA.so\" must be a file name, not a path"},
      {"missing init routine", "modules = [\"X.MDF\"]\n",
       "name = \"X\"\nlibrary = \"FIXA.so\"\ninit = \"absent_init\"\n",
       "X.MDF: FIXA.so has no init routine absent_init"},
      // dlsym searches what the library links against too: the C library's
      // exit would end the host.
      {"init from another library", "modules = [\"X.MDF\"]\n",
       "name = \"X\"\nlibrary = \"OBRIX.so\"\ninit = \"exit\"\n",
       "X.MDF:3: init \"exit\" is not defined in the module's library (it comes from "},
      {"init from the host itself", "modules = [\"X.MDF\"]\n",
       "name = \"X\"\nlibrary = \"FIXA.so\"\ninit = \"add_module\"\n",
       "X.MDF: FIXA.so has no init routine add_module"},
      {"init that is data", "modules = [\"X.MDF\"]\n",
       "name = \"X\"\ninit = \"fixture_data\"\nlibrary = \"FIXA.so\"\n",
       "X.MDF:2: init \"fixture_data\" is no routine"},
      {"description listed twice", "modules = [\"X.MDF\",\n  \"x.mdf\"]\n",
       "name = \"X\"\nlibrary = \"FIXA.so\"\ninit = \"fixture_init\"\n",
       "host.toml:2: \"x.mdf\" is listed twice (first on line 1)"},
      {"main_menu not a flag", "modules = [\"X.MDF\"]\n",
       "name = \"X\"\nlibrary = \"FIXA.so\"\ninit = \"fixture_init\"\nmain_menu = \"no\"\n",
       "X.MDF:4: \"main_menu\" must be true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, because an X.MDF left by an earlier case would otherwise be seen
    // by later ones.
    obrix::test::TempDir dir;
    if (c.host_toml != nullptr) std::ofstream(dir.path() / "host.toml") << c.host_toml;
    if (c.mdf != nullptr) std::ofstream(dir.path() / "X.MDF") << c.mdf;
    // Built directly, since make() would use the fixture's directory and not this case's own.
    host::Runtime rt(host::RuntimeOptions{dir.path(), 4, OBRIX_FIXTURE_DIR, &console_});
    const auto error = rt.start();
    // A case that starts without error ends the whole test, as there is no message to look at; a
    // wrong message below only marks its case and the loop goes on.
    ASSERT_FALSE(error.ok());
    EXPECT_NE(error.message().find(c.expected), std::string::npos) << error.message();
  }
}

TEST_F(ModuleLoaderTest, OneLibraryUnderTwoDescriptionsIsRefused) {
  write("host.toml", "modules = [\"FIXA.MDF\", \"AGAIN.MDF\"]\n");
  write("FIXA.MDF", kFixtureA);
  // File name and module name both differ from the first description's, so only the shared library
  // can cause the refusal.
  write("AGAIN.MDF", "name = \"Again\"\nlibrary = \"FIXA.so\"\ninit = \"fixture_init\"\n");
  auto rt = make();
  const auto error = rt->start();
  ASSERT_FALSE(error.ok());
  EXPECT_NE(error.message().find("AGAIN.MDF: FIXA.so is loaded already"), std::string::npos)
      << error.message();
  // The first module was already initialised when the second was refused, so a failed start does
  // not mean that no init routine has run.
  EXPECT_EQ(console_ending("Initialization Successful").size(), 1u);  // its init ran once
}

TEST_F(ModuleLoaderTest, AModuleOutOfTheMainMenuIsLoadedAndReachableAllTheSame) {
  write("host.toml", "modules = [\"FIXB.MDF\", \"FIXA.MDF\"]\n");
  // The fixture text ends with a newline, so the added key stands on a line of its own.
  write("FIXB.MDF", std::string(kFixtureB) + "main_menu = false\n");
  write("FIXA.MDF", std::string(kFixtureA) + "main_menu = true\n");
  auto rt = make();
  ASSERT_EQ(rt->start(), host::Status::success());
  EXPECT_EQ(rt->module_names(), (std::vector<std::string>{"Fixture B", "Fixture A"}));
  const int ch = rt->open_channel("ann");
  const std::string menu = test_support::without_colours(rt->take_output(ch));
  EXPECT_NE(menu.find("1  Fixture A"), std::string::npos) << menu;  // numbered from 1 all the same
  EXPECT_EQ(menu.find("Fixture B"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("2  "), std::string::npos) << menu;
  rt->receive(ch, "1");
  EXPECT_EQ(rt->take_output(ch), "1\nFixture A input\n");
  // The menu number and the state are counted separately. A is entry 1 because B is hidden, but
  // its state is 2, its place in the modules list.
  EXPECT_EQ(rt->user(ch).state, 2);
  rt->receive(ch, "\r");
  // Discards what the return key produced, so that the next check sees only the output caused by
  // the move.
  rt->take_output(ch);
  // Still registered under its state: a game moves a player there.
  rt->move_channel(ch, 1, 0);
  EXPECT_EQ(rt->take_output(ch), "Fixture B input\n");
}

TEST_F(ModuleLoaderTest, LibraryThatIsNoSharedObjectIsRefused) {
  obrix::test::TempDir modules;
  // The file exists under the right name in the directory searched first, so the lookup succeeds
  // and the failure comes from loading it.
  std::ofstream(modules.path() / "JUNK.so") << "not a library\n";
  write("host.toml", "modules = [\"X.MDF\"]\n");
  write("X.MDF", "name = \"X\"\nlibrary = \"JUNK.so\"\ninit = \"fixture_init\"\n");
  auto rt = make(modules.path());
  const auto error = rt->start();
  ASSERT_FALSE(error.ok());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The reason that follows the last colon is left open. The message must give the full path of
  // the file that was tried.
  EXPECT_EQ(error.message().rfind(
                "X.MDF: cannot load " + (modules.path() / "JUNK.so").string() + ": ", 0),
            0u)
      << error.message();
}

TEST_F(ModuleLoaderTest, CatalogueThatDoesNotParseStopsTheStartUp) {
  write("host.toml", "modules = [\"FIXA.MDF\"]\n");
  write("FIXA.MDF", kFixtureA);
  write("fixa.mcv", "[messages]\n1 = \"%n\"\n");
  auto rt = make();
  const auto error = rt->start();
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message().rfind("fixa.mcv:2: ", 0), 0u) << error.message();
}

}  // namespace
