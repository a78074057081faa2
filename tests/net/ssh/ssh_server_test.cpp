// The SSH front end over real loopback sockets, with a runtime in-process,
// driven by libssh's own client: what a hostile client can do that the
// everyday clients of the end-to-end tests never do.
#include "net/ssh/ssh_front.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "host/accounts/account_store.h"
#include "host/accounts/logon.h"
#include "host/accounts/password_worker.h"
#include "host/runtime/runtime.h"
#include "net/server.h"
#include "support/served_loop.h"
#include "support/ssh_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using obrix::test::kPatience;
using obrix::test::SshClient;

class SshServed : public obrix::test::ServedLoop {
 protected:
  void serve(net::ServerLimits limits, host::LogonOptions logon_options = {}) {
    runtime = std::make_unique<host::Runtime>(host::RuntimeOptions{dir.path(), 4, {}, &console});
    logon_options.cost = host::HashCost::minimum();
    logon_options.synchronous = true;
    auto dialog = std::make_unique<host::Logon>(dir.path(), console, std::move(logon_options));
    host::Logon& logon = *dialog;
    runtime->set_logon_dialog(std::move(dialog));
    limits.handle_signals = false;
    limits.tick = 10ms;
    limits.linger = 2s;
    server = std::make_unique<net::Server>(io, *runtime, limits);
    auto front = net::ssh::SshFront::open(*server, logon, dir.path());
    ASSERT_TRUE(front.ok());
    ssh = std::move(front.value());
    ASSERT_EQ(server->listen({"127.0.0.1", 0},
                             [this](boost::asio::ip::tcp::socket socket) {
                               ssh->accepted(std::move(socket));
                             }),
              host::Status::success());
    port = server->port(0);
    run_loop();
  }
  void TearDown() override {
    ServedLoop::TearDown();
    ssh.reset();
  }
  std::unique_ptr<net::ssh::SshFront> ssh;  // reset after the server: its connections use it
};

TEST_F(SshServed, AClientThatReadsNothingIsCutOffAtTheOutputBound) {
  net::ServerLimits limits;
  limits.output_bound = 4096;
  serve(limits);
  SshClient sink(port, "new");
  ASSERT_TRUE(sink.connected());
  ASSERT_TRUE(sink.shell());
  ASSERT_TRUE(sink.wait_for("Choose a user-id"));
  // Each key and its erasure echo four bytes; the client reads none of
  // them, so once its window is full the host's output piles up.
  std::string chunk;
  for (int i = 0; i < 256; ++i) chunk += "a\x7f";
  bool cut = false;
  for (const auto deadline = Clock::now() + kPatience; !cut && Clock::now() < deadline;) {
    cut = !sink.send(chunk) || console_has("output not read");
  }
  EXPECT_TRUE(cut);
  EXPECT_TRUE(console_gets("disconnected: more than 4096 bytes of output not read"));
  EXPECT_TRUE(all_channels_free());
}

TEST_F(SshServed, OneSessionChannelAndNoForwarding) {
  serve(net::ServerLimits{});
  SshClient client(port, "new");
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.shell());
  ASSERT_TRUE(client.wait_for("Choose a user-id"));
  // A second session, a forwarding through the host, commands on the shell's
  // channel once it runs: each refused, and the shell plays on.
  ssh_channel second = ssh_channel_new(client.session());
  EXPECT_NE(ssh_channel_open_session(second), SSH_OK);
  ssh_channel_free(second);
  ssh_channel forward = ssh_channel_new(client.session());
  EXPECT_NE(ssh_channel_open_forward(forward, "127.0.0.1", port, "127.0.0.1", 5555), SSH_OK);
  ssh_channel_free(forward);
  EXPECT_NE(ssh_channel_request_exec(client.channel(), "id"), SSH_OK);
  EXPECT_NE(ssh_channel_request_subsystem(client.channel(), "sftp"), SSH_OK);
  EXPECT_NE(ssh_channel_request_env(client.channel(), "LANG", "C"), SSH_OK);
  EXPECT_TRUE(console_gets("refused a port forwarding request"));
  ASSERT_TRUE(client.send("\r"));  // Enter at the user-id: back to the log-on prompt
  EXPECT_TRUE(client.wait_for("User-id (or NEW to sign up): "));
}

TEST_F(SshServed, DataBeforeTheShellReachesNoOne) {
  serve(net::ServerLimits{});
  SshClient client(port, "new");
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.open());
  // More than the input backlog: had it reached the runtime, the console
  // would say the rest was dropped.
  const std::string typed = std::string(1000, 'a') + "\r";
  ASSERT_TRUE(client.send(typed));
  ASSERT_TRUE(client.start_shell());
  ASSERT_TRUE(client.wait_for("Choose a user-id"));
  EXPECT_FALSE(console_has("input beyond"));
  // The same once the shell runs does reach it.
  ASSERT_TRUE(client.send(typed));
  EXPECT_TRUE(console_gets("input beyond 256 bytes at once dropped"));
}

TEST_F(SshServed, APasteIsAnsweredAtItsEnterAndWhatFollowsArrivesAsTyped) {
  serve(net::ServerLimits{});
  SshClient client(port, "new");
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.shell());
  ASSERT_TRUE(client.wait_for("Choose a user-id"));
  // Pastes up to the most one pass holds, each its own user-id line, too
  // long to be one: the Enter at the end of each comes through, however
  // many of libssh's packets and passes the paste took, and the session's
  // buffer, taken back after a large one, takes the next in whole.
  for (const int size : {200, 5000, 40000, 60000, 300}) {
    client.forget();
    ASSERT_TRUE(client.send(std::string(static_cast<std::size_t>(size), 'q') + "\r")) << size;
    ASSERT_TRUE(client.wait_for("no space at either end.")) << size;
    ASSERT_TRUE(client.wait_for("Choose a user-id (Enter alone goes back): ")) << size;
  }
  // Then keys typed as usual, byte for byte: the two passwords match.
  ASSERT_TRUE(client.send("pasted\r"));
  ASSERT_TRUE(client.wait_for("Choose a password"));
  ASSERT_TRUE(client.send("after-the-paste\r"));
  ASSERT_TRUE(client.wait_for("again"));
  ASSERT_TRUE(client.send("after-the-paste\r"));
  EXPECT_TRUE(client.wait_for("choice: "));
  EXPECT_TRUE(on_loop([&] { return runtime->user_online("pasted"); }));
}

TEST_F(SshServed, LogOnAttemptsAreNoIdling) {
  // Three tries spread over more than the log-on idle time: each try, and
  // the host's answer to it, counts as the caller's doing, so only a caller
  // who does nothing for the whole idle time is logged off.
  {
    host::AccountStore store(dir.path(), console);
    ASSERT_EQ(store.add("alice", *host::hash_password("secret1", host::HashCost::minimum())),
              host::Status::success());
  }
  net::ServerLimits limits;
  limits.logon_idle = 3s;
  serve(limits);
  SshClient client(port, "alice");
  ASSERT_TRUE(client.connected());
  for (const char* wrong : {"wrong-1", "wrong-2"}) {
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(ssh_userauth_password(client.session(), nullptr, wrong), SSH_AUTH_DENIED);
  }
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(ssh_userauth_password(client.session(), nullptr, "secret1"), SSH_AUTH_SUCCESS);
  EXPECT_FALSE(console_has("idle too long"));
}

TEST_F(SshServed, TheDialogsAttemptsAreSshsToo) {
  // One setting for every front end: with two attempts, the second wrong
  // password ends the SSH connection.
  {
    host::AccountStore store(dir.path(), console);
    ASSERT_EQ(store.add("alice", *host::hash_password("secret1", host::HashCost::minimum())),
              host::Status::success());
  }
  host::LogonOptions options;
  options.max_attempts = 2;
  options.first_delay = 10ms;
  serve(net::ServerLimits{}, std::move(options));
  // The host answers the last attempt by hanging up, which the client only
  // sees at its time-out.
  SshClient client(port, "alice", 3);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(ssh_userauth_password(client.session(), nullptr, "wrong-1"), SSH_AUTH_DENIED);
  EXPECT_NE(ssh_userauth_password(client.session(), nullptr, "wrong-2"), SSH_AUTH_SUCCESS);
  EXPECT_TRUE(console_gets("too many failed log-ons"));
}

}  // namespace
