// The web front end's decisions about requests: the same-origin check, the
// player's address behind a proxy, the page's files.
#include "net/web/request_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/web/page_files.h"

namespace {

// The scheme must be http or https in either case, and what follows it must equal the whole host,
// port included. A prefix test would wrongly accept bbs.example.org.evil.example, and a substring
// test would accept the host named in a path.
TEST(SameOrigin, OnlyTheHostsOwnPageMatches) {
  struct Case {
    const char* origin;
    const char* host;
    bool same;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"https://bbs.example.org", "bbs.example.org", true},  // behind a proxy that speaks TLS
      {"HTTP://BBS.Example.org", "bbs.example.org", true},
      {"http://bbs.example.org", "bbs.example.org ", true},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://127.0.0.1", "127.0.0.1:8080", false},
      {"http://evil.example", "bbs.example.org", false},
      {"http://bbs.example.org.evil.example", "bbs.example.org", false},
      {"http://evil.example/bbs.example.org", "bbs.example.org", false},
      {"ftp://bbs.example.org", "bbs.example.org", false},
      {"bbs.example.org", "bbs.example.org", false},
      {"null", "bbs.example.org", false},
      {"", "bbs.example.org", false},
      {"http://", "", false},
      {"http://bbs.example.org", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " for " + c.host);
    EXPECT_EQ(net::web::same_origin(c.origin, c.host), c.same);
  }
}

TEST(NormalAddress, OneWrittenFormForEachAddress) {
  struct Case {
    const char* text;
    std::optional<std::string> normal;
  };
  // The zone after "%" is dropped unread: the long run of digits would not fit a 32-bit number,
  // yet the address still counts.
  const Case cases[] = {
      {"198.51.100.1", "198.51.100.1"},
      {" 198.51.100.1\t", "198.51.100.1"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"2001:DB8:0:0::5", "2001:db8::5"},
      {"fe80::1%2", "fe80::1"},
      {"2001:db8::ff:10%22222222222222222", "2001:db8::ff:10"},
      {"bad", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto normal = net::web::normal_address(c.text);
    EXPECT_EQ(normal, c.normal);
    if (normal) {
      // Normalising a normal form must change nothing, so two addresses can be compared as plain
      // text however often they were normalised.
      EXPECT_EQ(net::web::normal_address(*normal), normal);
    }
  }
}

TEST(PlayerAddress, ForwardedForCountsOnlyFromATrustedProxy) {
  const std::vector<std::string> proxies = {"10.0.0.1", "10.0.0.2", "::1"};
  struct Case {
    const char* what;
    const char* peer;
    const char* forwarded;
    const char* player;
  };
  const Case cases[] = {
      {"no proxy", "203.0.113.9", "", "203.0.113.9"},
      {"a header from an untrusted address is ignored", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
      {"the proxy names the player", "10.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"over IPv6", "::1", "2001:db8::5", "2001:db8::5"},
      {"a mapped address is its IPv4 form", "::ffff:10.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"the player cannot put words before the proxy's", "10.0.0.1", "1.2.3.4, 198.51.100.1", "198.51.100.1"},
      {"through two trusted proxies", "10.0.0.1", "198.51.100.1, 10.0.0.2", "198.51.100.1"},
      {"spaces around entries", "10.0.0.1", "  198.51.100.1  ", "198.51.100.1"},
      {"no header from the proxy", "10.0.0.1", "", "10.0.0.1"},
      {"a header that names no address", "10.0.0.1", "unknown", "10.0.0.1"},
      {"an entry that is no address", "10.0.0.1", "1.2.3.4, bad", "10.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(net::web::player_address(c.peer, c.forwarded, proxies), c.player);
  }
  // With no proxies listed, the peer that was believed above is now taken as the player itself.
  EXPECT_EQ(net::web::player_address("10.0.0.1", "198.51.100.1", {}), "10.0.0.1");
}

// The query is cut off before the lookup, so "/?x=1" finds the same page as "/".
TEST(PageFiles, ThePagesPathsAndNothingElse) {
  for (const char* path : {"/", "/index.html", "/obrix.js", "/obrix.css", "/xterm.js", "/xterm.css",
                           "/addon-fit.js", "/?x=1"}) {
    SCOPED_TRACE(path);
    const net::web::PageFile* file = net::web::find_page_file(path);
    // This must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_GT(file->size, 0u);
  }
  EXPECT_EQ(std::string(net::web::find_page_file("/")->name), "index.html");
  // Paths are compared exactly: case, doubled or trailing slashes and ".." are not tidied into a
  // match.
  for (const char* path : {"", "/session", "/index.htm", "index.html", "//index.html", "/../index.html",
                           "/node_modules/@xterm/xterm/lib/xterm.js", "/INDEX.HTML", "/index.html/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(net::web::find_page_file(path), nullptr);
  }
  // The type is looked up by bare file name, without the leading slash of a request path.
  EXPECT_EQ(net::web::content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(net::web::content_type("xterm.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(net::web::content_type("xterm.css"), "text/css; charset=utf-8");
}

}  // namespace
