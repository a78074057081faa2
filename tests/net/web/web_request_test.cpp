// The web front end's decisions about requests: the same-origin check, the
// player's address behind a proxy, the page's files, and what each request
// is answered with.
#include "net/web/request_rules.h"

#include <gtest/gtest.h>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/asio.h"
#include "net/web/board_answer.h"
#include "net/web/encoding.h"
#include "net/web/page_files.h"
#include "net/web/routing.h"

namespace {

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
    // The same origin appears in more than one row with a different host, so the trace has to name
    // both to tell the rows apart.
    SCOPED_TRACE(std::string(c.origin) + " for " + c.host);
    EXPECT_EQ(net::web::same_origin(c.origin, c.host), c.same);
  }
}

// Addresses are compared as text elsewhere, so one address must not have two spellings. An IPv4
// address mapped into IPv6 comes out as plain IPv4, hex digits become lower case, a run of zeros
// is shortened, and the zone after % is dropped, even one with too many digits for an integer.
TEST(NormalAddress, OneWrittenFormForEachAddress) {
  struct Case {
    const char* text;
    // Empty when the text is no address at all; the empty string counts as that too.
    std::optional<std::string> normal;
  };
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
      // Normalizing a second time must change nothing, so a result can be stored and later
      // compared with another result without tracking which of them was already normalized.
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
  EXPECT_EQ(net::web::player_address("10.0.0.1", "198.51.100.1", {}), "10.0.0.1");
}

TEST(PlayerAddress, EveryLineOfTheForwardedForFieldIsRead) {
  const std::vector<std::string> proxies = {"10.0.0.1", "10.0.0.2"};
  struct Case {
    const char* what;
    const char* forwarded_for;  // every line, joined as the front end joins them
    const char* player;
  };
  const Case cases[] = {
      {"the proxy's own line after the player's", "1.2.3.4, 198.51.100.1", "198.51.100.1"},
      {"a made-up line, then the proxy's", "203.0.113.66, 203.0.113.77, 198.51.100.1",
       "198.51.100.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(net::web::player_address("10.0.0.1", c.forwarded_for, proxies), c.player);
    // From an address that is no trusted proxy, the field does not count.
    EXPECT_EQ(net::web::player_address("203.0.113.9", c.forwarded_for, proxies), "203.0.113.9");
  }
}

// The lookup drops a query, so "/?x=1" finds the same entry as "/", and otherwise wants the exact
// path. Case is not folded, dots and doubled slashes are not resolved, and a missing leading slash
// or an extra trailing one makes it fail with a null pointer.
TEST(PageFiles, ThePagesPathsAndNothingElse) {
  for (const char* path : {"/", "/index.html", "/obrix.js", "/obrix.css", "/xterm.js", "/xterm.css",
                           "/addon-fit.js", "/?x=1"}) {
    SCOPED_TRACE(path);
    const net::web::PageFile* file = net::web::find_page_file(path);
    ASSERT_NE(file, nullptr);
    // An entry with a name but no bytes would pass the lookup above and be served as an empty
    // page.
    EXPECT_GT(file->size, 0u);
  }
  EXPECT_EQ(std::string(net::web::find_page_file("/")->name), "index.html");
  for (const char* path : {"", "/session", "/index.htm", "index.html", "//index.html", "/../index.html",
                           "/node_modules/@xterm/xterm/lib/xterm.js", "/INDEX.HTML", "/index.html/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(net::web::find_page_file(path), nullptr);
  }
  EXPECT_EQ(net::web::content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(net::web::content_type("xterm.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(net::web::content_type("xterm.css"), "text/css; charset=utf-8");
}

// An entry that names gzip, or x-gzip, decides over the star wherever both occur, so "gzip;q=0, *"
// is a refusal while "deflate, *;q=0.5" is not. A weight must lie between 0 and 1 with at most
// three decimals: 0.001 is accepted, but 0.0001 and 1.5 are malformed and count as no. Names are
// compared whole, so "gzipped" does not count.
TEST(Encoding, GzipOnlyWhereTheBrowserTakesIt) {
  struct Case {
    const char* accept_encoding;
    bool gzip;
  };
  const Case cases[] = {
      {"gzip, deflate, br", true},  // a browser's
      {"GZIP", true},
      {"x-gzip", true},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
      {"gzip;q=0.001", true},
      {"gzip ; q=1", true},
      {"*", true},
      {"deflate, *;q=0.5", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"gzip;Q=0.0", false},
      {"gzip;q=0, *", false},  // refused by name: the star does not bring it back
      {"*;q=0", false},
      {"gzip;q=abc", false},  // a weight that is no number counts as none
      {"gzip;q=1.5", false},
      {"gzip;q=0.0001", false},
      {"gzipped", false},
      {"x-gzip2, gzip-ish", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept_encoding);
    EXPECT_EQ(net::web::accepts_gzip(c.accept_encoding), c.gzip);
  }
}

// The comparison is weak: a W/ before the tag makes no difference. The list has to be read tag by
// tag rather than split at commas, since a quoted tag may hold one. Reading stops at the first
// thing that is not a tag, so a match after it is lost, and a star counts only when it stands
// alone.
TEST(Encoding, IfNoneMatchNamesTheTagOrNot) {
  // The quotes are part of the tag, as they are in PageFile's etag, which is why the bare 0123abcd
  // in the rows below does not name it.
  const std::string tag = "\"0123abcd\"";
  struct Case {
    const char* if_none_match;
    bool named;
  };
  const Case cases[] = {
      {"\"0123abcd\"", true},
      {"W/\"0123abcd\"", true},
      {"\"other\", \"0123abcd\"", true},
      {"\"a,b\",W/\"0123abcd\"", true},  // a comma within a tag
      {" * ", true},
      {"", false},
      {"\"0123abcd-gzip\"", false},
      {"\"0123abc\"", false},
      {"0123abcd", false},  // not quoted
      {"\"0123abcd", false},
      {"junk, \"0123abcd\"", false},  // the list stops being tags before it
      {"*, \"x\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.if_none_match);
    EXPECT_EQ(net::web::names_etag(c.if_none_match, tag), c.named);
  }
}

TEST(PageFiles, EachFileHasItsCompressedFormAndTags) {
  for (const net::web::PageFile& file : net::web::page_files()) {
    SCOPED_TRACE(file.name);
    // gzip's own header: a build that skipped the compression shows here.
    ASSERT_GE(file.gzip_size, 18u);
    // The assertion above must come first: it ends the test before these three reads could run
    // past a short array. Its 18 bytes are the least a gzip file can have, a 10-byte header and an
    // 8-byte trailer.
    EXPECT_EQ(file.gzip_bytes[0], 0x1f);
    EXPECT_EQ(file.gzip_bytes[1], 0x8b);
    EXPECT_EQ(file.gzip_bytes[2], 8);  // deflate
    const std::string_view etag = file.etag;
    // Two quotes and at least one character between them. It has to be a fatal check because
    // front() and back() on an empty view are undefined.
    ASSERT_GE(etag.size(), 3u);
    EXPECT_TRUE(etag.front() == '"' && etag.back() == '"') << etag;
    // The plain and the compressed form are different bytes under one path. With a shared tag, a
    // browser holding one form could be told that its copy is still good for the other.
    EXPECT_NE(etag, std::string_view(file.gzip_etag));
    for (const net::web::PageFile& other : net::web::page_files()) {
      // A file is told from the others by its address, so both page_files() calls must walk the
      // same objects. If they returned copies, each file would be compared with itself and fail.
      if (&other != &file) {
        EXPECT_NE(etag, std::string_view(other.etag)) << other.name;
      }
    }
  }
  // xterm.js is most of the page: compressed, it is a fraction of itself.
  const net::web::PageFile* xterm = net::web::find_page_file("/xterm.js");
  ASSERT_NE(xterm, nullptr);
  // Multiplying keeps this exact, where dividing the size by three would round. The compressed
  // form has to be under a third of the plain one.
  EXPECT_LT(xterm->gzip_size * 3, xterm->size);
}

// The name is cleaned before it is quoted: colour escapes and the line end go, blanks at the edges
// are trimmed while those inside stay, and CP437 bytes become UTF-8. Quotes and backslashes are
// then escaped, so a name holding either still gives valid JSON. A name with nothing left to show
// gives an empty string, and the key is still there.
TEST(BoardAnswer, TheNameAsOneLineOfPlainText) {
  struct Case {
    std::string name;
    const char* answer;
  };
  const Case cases[] = {
      {"OBRIX", R"({"name":"OBRIX"})"},
      {"\x1b[1;33mHarbour \x1b[0;37mBoard\n", R"({"name":"Harbour Board"})"},
      {"  The \"Quay\" \\ Inn \r\n", R"({"name":"The \"Quay\" \\ Inn"})"},
      {"Caf\x82 \xb0", "{\"name\":\"Caf\u00e9 \u2591\"}"},  // CP437 é and a shade, in UTF-8
      {"\x1b[0m\n", R"({"name":""})"},
      {"", R"({"name":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net::web::board_answer(c.name), c.answer);
  }
}

namespace http = boost::beast::http;
using Kind = net::web::Decision::Kind;

// A parser that has read the headers of `head`, as the front end reads them.
struct Parsed {
  // The parser is empty until start_request fills it, so that call has to precede the put. There
  // is only one put, so `head` must hold the complete header block with its closing blank line.
  // Failures are recorded with EXPECT because GoogleTest's fatal assertions cannot be used in a
  // constructor.
  explicit Parsed(std::string_view head) {
    net::web::start_request(parser, net::web::WebLimits{});
    boost::beast::error_code error;
    bytes = parser->put(boost::asio::buffer(head.data(), head.size()), error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(parser->is_header_done());
  }
  std::optional<net::web::RequestParser> parser;
  // How much the parser consumed, which decide() takes as the size of the request when it applies
  // the header bound.
  std::size_t bytes = 0;
};

// The decision for a request's headers.
net::web::Decision decide_head(std::string_view head) {
  // The parser is destroyed on return, while callers go on reading the decision's body and content
  // type, so a Decision must not point into the parser.
  const Parsed parsed(head);
  return net::web::decide({}, parsed.bytes, *parsed.parser, net::web::WebLimits{});
}

// `origin_line` is inserted as it stands, so it needs its own line end, and it may be empty or
// hold several lines; one case uses that to add a second Host. The Host here names port 8080, so
// an origin must name that port as well to match.
std::string upgrade_head(std::string_view target, std::string_view origin_line) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: bbs.example.org:8080\r\n" + std::string(origin_line) +
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
}

TEST(Routing, EachRequestGetsItsAnswer) {
  struct Case {
    std::string head;
    Kind kind;
    // For upgrade rows this and keep_alive are only fillers: the loop moves on before it looks at
    // them.
    unsigned status;
    // Without a Connection field, HTTP/1.1 stays open and HTTP/1.0 closes. The 404 and 405 answers
    // follow that, but the 400 and 403 rows close whatever the request asked for. With a body left
    // unread, an open connection would take "hello" for the start of the next request.
    bool keep_alive;
  };
  const std::string origin = "Origin: http://bbs.example.org:8080\r\n";
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", Kind::respond, 200, true},
      {"GET /xterm.js?v=2 HTTP/1.1\r\nHost: h\r\n\r\n", Kind::respond, 200, true},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", Kind::respond, 200, false},
      {"GET / HTTP/1.0\r\n\r\n", Kind::respond, 200, false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", Kind::respond, 200, true},
      {"GET /etc/passwd HTTP/1.1\r\nHost: h\r\n\r\n", Kind::respond, 404, true},
      {"GET /session/ HTTP/1.1\r\nHost: h\r\n\r\n", Kind::respond, 404, true},
      {"GET index.html HTTP/1.1\r\nHost: h\r\n\r\n", Kind::respond, 404, true},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", Kind::respond, 405, true},
      // A body is never read: nothing here takes one.
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", Kind::respond, 400, false},
      {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Kind::respond, 400, false},
      {"HEAD /obrix.js HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", Kind::respond, 405, false},
      {"GET /session HTTP/1.1\r\nHost: h\r\n\r\n", Kind::respond, 400, false},
      {upgrade_head("/session", origin), Kind::upgrade, 0, false},
      {upgrade_head("/session?from=page", "Origin: HTTPS://BBS.example.org:8080\r\n"), Kind::upgrade, 0, false},
      {upgrade_head("/session", "Origin: http://bbs.example.org:8081\r\n"), Kind::respond, 403, false},
      {upgrade_head("/session", "Origin: null\r\n"), Kind::respond, 403, false},
      {upgrade_head("/session", ""), Kind::respond, 403, false},
      {upgrade_head("/", origin), Kind::respond, 200, true},
      // One Host, named (HTTP/1.0 may name none), and no Transfer-Encoding.
      {"GET / HTTP/1.1\r\n\r\n", Kind::respond, 400, false},
      {"GET / HTTP/1.1\r\nHost: h\r\nHost: h\r\n\r\n", Kind::respond, 400, false},
      {"GET / HTTP/1.1\r\nHost: h\r\nHost: evil.example\r\n\r\n", Kind::respond, 400, false},
      {"GET / HTTP/1.0\r\nHost: h\r\nHost: h\r\n\r\n", Kind::respond, 400, false},
      {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", Kind::respond, 400, false},
      {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\n\r\n", Kind::respond, 400, false},
      {upgrade_head("/session", origin + "Host: bbs.example.org:8080\r\n"), Kind::respond, 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const net::web::Decision decision = decide_head(c.head);
    EXPECT_EQ(decision.kind, c.kind);
    if (c.kind != Kind::respond) continue;
    EXPECT_EQ(static_cast<unsigned>(decision.status), c.status);
    EXPECT_EQ(decision.keep_alive, c.keep_alive);
  }
}

// An empty list admits every name. Otherwise the Host is compared without its port, its letter
// case or a final dot, and as a whole, so a listed name followed by more labels is refused. An
// IPv6 address keeps its brackets, and the colons inside them must not be mistaken for the start
// of a port.
TEST(Routing, OnlyTheListedHostNamesAreAnswered) {
  struct Case {
    std::string host_line;
    std::vector<std::string> hosts;
    unsigned status;
  };
  const std::vector<std::string> named = {"bbs.example.org", "127.0.0.1", "[::1]"};
  const Case cases[] = {
      {"Host: anything.example\r\n", {}, 200},  // no list: any name
      {"Host: bbs.example.org\r\n", named, 200},
      {"Host: BBS.Example.ORG:8080\r\n", named, 200},
      {"Host: bbs.example.org.\r\n", named, 200},
      {"Host: 127.0.0.1:8080\r\n", named, 200},
      {"Host: [::1]:8080\r\n", named, 200},
      {"Host: rebind.attacker.example\r\n", named, 421},
      {"Host: rebind.attacker.example:8080\r\n", named, 421},
      {"Host: bbs.example.org.attacker.example\r\n", named, 421},
      {"Host: [::2]:8080\r\n", named, 421},
      {"Host: \r\n", named, 421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_line);
    const Parsed parsed("GET / HTTP/1.1\r\n" + c.host_line + "\r\n");
    const auto decision = net::web::decide({}, parsed.bytes, *parsed.parser, net::web::WebLimits{}, c.hosts);
    EXPECT_EQ(static_cast<unsigned>(decision.status), c.status);
    if (c.status == 421) {
      EXPECT_FALSE(decision.keep_alive);
    }
  }
  // The session path too: another name's page cannot open one.
  const Parsed session(upgrade_head("/session", "Origin: http://bbs.example.org:8080\r\n"));
  // Origin and Host agree in this request, so the same-origin check alone would let it through.
  // That is also how it looks when a foreign name is made to resolve to this server, and only the
  // list of names can refuse it.
  EXPECT_EQ(net::web::decide({}, session.bytes, *session.parser, net::web::WebLimits{}, {"other.example"}).status,
            http::status::misdirected_request);
  EXPECT_EQ(net::web::decide({}, session.bytes, *session.parser, net::web::WebLimits{}, named).kind, Kind::upgrade);
}

TEST(Routing, APageFileIsServedWhole) {
  for (const net::web::PageFile& file : net::web::page_files()) {
    SCOPED_TRACE(file.name);
    const auto decision = decide_head("GET /" + std::string(file.name) + " HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_EQ(decision.status, http::status::ok);
    // The view is built with the file's size rather than up to a zero byte, so a truncated body or
    // one with extra bytes shows.
    EXPECT_EQ(decision.body, std::string_view(reinterpret_cast<const char*>(file.bytes), file.size));
    EXPECT_EQ(decision.content_type, net::web::content_type(file.name));
  }
}

// Each file goes compressed to a browser that takes gzip and plain to one
// that does not, with the entity tag of the form sent; a browser whose copy
// is that form gets 304 and no body. Every answer varies with
// Accept-Encoding and is asked after again at each use.
TEST(Routing, APageFileIsSentCompressedAndRevalidated) {
  for (const net::web::PageFile& file : net::web::page_files()) {
    SCOPED_TRACE(file.name);
    const std::string plain(reinterpret_cast<const char*>(file.bytes), file.size);
    const std::string packed(reinterpret_cast<const char*>(file.gzip_bytes), file.gzip_size);
    // Compression is used only if it makes the file smaller. For a file that does not shrink, a
    // browser that takes gzip still gets the plain form, so the rows below swap: the compressed
    // tag then gives 200 and the plain tag 304.
    const bool packs = file.gzip_size < file.size;
    struct Case {
      std::string fields;
      unsigned status;
      bool gzip;
    };
    const Case cases[] = {
        {"", 200, false},
        {"Accept-Encoding: gzip, deflate, br\r\n", 200, packs},
        {"Accept-Encoding: gzip;q=0\r\n", 200, false},
        {"If-None-Match: " + std::string(file.etag) + "\r\n", 304, false},
        {"Accept-Encoding: gzip\r\nIf-None-Match: " + std::string(file.gzip_etag) + "\r\n",
         packs ? 304u : 200u, packs},
        // The other form's tag: this form is sent whole.
        {"Accept-Encoding: gzip\r\nIf-None-Match: " + std::string(file.etag) + "\r\n",
         packs ? 200u : 304u, packs},
        {"If-None-Match: " + std::string(file.gzip_etag) + "\r\n", 200, false},
        {"If-None-Match: \"older\"\r\n", 200, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.fields);
      const auto decision = decide_head("GET /" + std::string(file.name) +
                                        " HTTP/1.1\r\nHost: h\r\n" + c.fields + "\r\n");
      ASSERT_EQ(static_cast<unsigned>(decision.status), c.status);
      // Checked for 304 as well: make_response needs the file there too, to name the current tag.
      EXPECT_EQ(decision.file, &file);
      EXPECT_EQ(decision.gzip, c.gzip);
      // Beast writes the HTTP version as one number, so 11 is HTTP/1.1.
      const net::web::Response response = net::web::make_response(decision, 11);
      EXPECT_EQ(response[http::field::etag], c.gzip ? file.gzip_etag : file.etag);
      EXPECT_EQ(response[http::field::vary], "Accept-Encoding");
      EXPECT_EQ(response[http::field::cache_control], "no-cache");
      // Beast's fields return an empty string for a name that is not there, so "" here means that
      // the plain form is sent without the field.
      EXPECT_EQ(response[http::field::content_encoding], c.gzip ? "gzip" : "");
      EXPECT_NE(response["Content-Security-Policy"], "");
      if (c.status == 304) {
        EXPECT_EQ(response.body().size(), 0u);
        EXPECT_EQ(response.count(http::field::content_length), 0u);
        EXPECT_EQ(response.count(http::field::content_type), 0u);
      } else {
        EXPECT_EQ(std::string_view(response.body().data(), response.body().size()),
                  c.gzip ? packed : plain);
        EXPECT_EQ(response[http::field::content_length],
                  std::to_string(c.gzip ? file.gzip_size : file.size));
        EXPECT_EQ(response[http::field::content_type],
                  boost::beast::string_view(net::web::content_type(file.name).data(),
                                            net::web::content_type(file.name).size()));
      }
    }
  }
}

// decide() is not given the board's name, so it only sets the `board` flag and the content type
// and leaves the body to the server. The answer is not to be stored by the browser, and it is not
// marked as compressed although this request accepts gzip.
TEST(Routing, TheBoardsAnswerIsTheServersToFillIn) {
  const auto board =
      decide_head("GET /board.json HTTP/1.1\r\nHost: h\r\nAccept-Encoding: gzip\r\n\r\n");
  EXPECT_EQ(board.status, http::status::ok);
  EXPECT_TRUE(board.board);
  EXPECT_EQ(board.file, nullptr);
  EXPECT_EQ(board.content_type, "application/json");
  const net::web::Response response = net::web::make_response(board, 11);
  EXPECT_EQ(response[http::field::cache_control], "no-store");
  EXPECT_EQ(response.count(http::field::content_encoding), 0u);
  for (const char* head :
       {"GET /board.json/ HTTP/1.1\r\nHost: h\r\n\r\n", "GET /board HTTP/1.1\r\nHost: h\r\n\r\n"}) {
    EXPECT_FALSE(decide_head(head).board) << head;
  }
  // The zero Content-Length matters: a request that announces a body is refused with 400, which
  // would hide the 405 wanted here.
  EXPECT_EQ(decide_head("POST /board.json HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n").status,
            http::status::method_not_allowed);
}

// Three outcomes: too much header data gives 431, malformed input gives 400, and an error that
// means the peer is gone, too slow or cut off gets no answer, since there is nobody left to read
// one.
TEST(Routing, ReadErrorsAreRefusedOrEndTheConnection) {
  struct Case {
    boost::beast::error_code error;
    Kind kind;
    unsigned status;
  };
  const Case cases[] = {
      {http::error::header_limit, Kind::respond, 431},
      {http::error::buffer_overflow, Kind::respond, 431},
      {http::error::bad_target, Kind::respond, 400},
      {http::error::bad_method, Kind::respond, 400},
      {http::error::bad_field, Kind::respond, 400},
      {http::error::unexpected_body, Kind::respond, 400},
      {http::error::end_of_stream, Kind::close, 0},
      {http::error::partial_message, Kind::close, 0},
      {boost::beast::error::timeout, Kind::close, 0},
      {boost::asio::error::connection_reset, Kind::close, 0},
      {boost::asio::error::operation_aborted, Kind::close, 0},
  };
  // What the parser holds after a failed read is never routed: here it is
  // a request that would be served.
  const Parsed served("GET / HTTP/1.1\r\n\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message());
    const net::web::Decision decision = net::web::decide(c.error, served.bytes, *served.parser, net::web::WebLimits{});
    EXPECT_EQ(decision.kind, c.kind);
    if (c.kind != Kind::respond) continue;
    EXPECT_EQ(static_cast<unsigned>(decision.status), c.status);
    // After a failed parse it is unknown where the next request would begin, so the connection
    // cannot be used again.
    EXPECT_FALSE(decision.keep_alive);
  }
}

TEST(Routing, TheHeaderBoundHoldsForTheWholeRequest) {
  // The parser bounds the request line and the fields each; the answer
  // holds the bound for what the read took altogether.
  const net::web::WebLimits limits;
  const Parsed served("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  // The count is passed in by hand, so a short request can stand for one of any size. Exactly
  // header_bytes is still within the bound, and one byte more is refused.
  const auto within = net::web::decide({}, limits.header_bytes, *served.parser, limits);
  EXPECT_EQ(within.status, http::status::ok);
  const auto beyond = net::web::decide({}, limits.header_bytes + 1, *served.parser, limits);
  EXPECT_EQ(beyond.status, http::status::request_header_fields_too_large);
  EXPECT_FALSE(beyond.keep_alive);
}

// The expected values are mostly taken from the decision itself, so this checks that make_response
// carries each of them over and adds the fixed headers, not which answer was chosen.
TEST(Routing, EveryResponseCarriesTheSafetyHeaders) {
  for (const char* head : {"GET / HTTP/1.1\r\n\r\n", "GET /nothing HTTP/1.1\r\n\r\n",
                           "DELETE /session HTTP/1.1\r\n\r\n", "GET /session HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(head);
    const net::web::Decision decision = decide_head(head);
    // The version comes from this argument and not from the request line: a request sent as
    // HTTP/1.1 is answered here as 1.0.
    const net::web::Response response = net::web::make_response(decision, 10);
    EXPECT_EQ(response.version(), 10u);
    EXPECT_EQ(response.result(), decision.status);
    const auto policy = response["Content-Security-Policy"];
    // Searched for as a part of the policy, so further directives can be added without breaking
    // the test.
    EXPECT_NE(std::string_view(policy.data(), policy.size()).find("default-src 'self'"), std::string_view::npos);
    EXPECT_EQ(response["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(response[http::field::cache_control], decision.file ? "no-cache" : "no-store");
    EXPECT_EQ(response[http::field::content_type],
              boost::beast::string_view(decision.content_type.data(), decision.content_type.size()));
    EXPECT_EQ(response[http::field::content_length], std::to_string(decision.body.size()));
    EXPECT_EQ(response[http::field::allow], decision.status == http::status::method_not_allowed ? "GET" : "");
    // Beast works this out from the version and the Connection field together, so at version 1.0
    // an open connection has to be stated in the response.
    EXPECT_EQ(response.keep_alive(), decision.keep_alive);
    EXPECT_EQ(response.count(http::field::server), 0u);  // nothing says what the host runs
  }
}

}  // namespace
