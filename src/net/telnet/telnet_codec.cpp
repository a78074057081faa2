// Telnet on the wire: libtelnet, negotiation, IAC and line ends.
#include "net/telnet/telnet_codec.h"

#include <cstddef>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <new>
#include <vector>

namespace net {
namespace {

// What the host agrees to when the client asks. Anything not listed is
// refused (WONT/DONT) by the library; the client's own line mode included.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// An option number no one has (and the library gives no meaning to).
constexpr unsigned char kInertOption = 200;

}  // namespace

TelnetCodec::TelnetCodec(Options options) : options_(options) {
  telnet_ = telnet_init(kOptions, &TelnetCodec::on_event, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() { telnet_free(telnet_); }

void TelnetCodec::offer() {
  // Offers go through the library so that its option states know they were
  // asked and the client's answers are not answered again.
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  // The library drops a DONT for an option that is already off, so this one
  // is written out by hand: a client that starts in line mode must hear it.
  wire_ += {static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_DONT),
            static_cast<char>(TELNET_TELOPT_LINEMODE)};
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void TelnetCodec::receive(std::string_view bytes, std::string& keys) {
  // The library inflates everything after a client's IAC SB COMPRESS2
  // IAC SE, though the host never agreed to compression: a client could
  // make a few bytes cost megabytes. Such a subnegotiation is renamed to an
  // option nobody handles, and so swallowed like any unknown one. The scan
  // follows the parser's states byte for byte, across reads: IAC IAC is
  // data; IAC WILL, WONT, DO and DONT take the next byte as their option
  // (an IAC there included); IAC SB starts a subnegotiation also inside
  // another; a subnegotiation that outgrows the library's buffer ends.
  //
  // Two more things are mended on the way. Inside a subnegotiation, IAC and
  // any byte but SE or IAC ends it and the byte is a command; but after some
  // subnegotiations (environment, terminal type) the library drops that byte
  // and takes what follows as a command instead, so the end is handed over
  // as the IAC SE it stands for, then IAC and the byte. And the library
  // reads on after such a subnegotiation by calling itself once more, one
  // level deeper for each one in a read, so every subnegotiation's end
  // closes a piece of its own and the pieces go in one after the other.
  std::string& out = scratch_;
  out.clear();
  cuts_.clear();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (scan_) {
      case Scan::kData:
        out += c;
        if (b == TELNET_IAC) scan_ = Scan::kIac;
        break;
      case Scan::kSbIac:
        if (b == TELNET_SE) {
          out += c;
          scan_ = Scan::kData;
          cuts_.push_back(out.size());
          break;
        }
        if (b == TELNET_IAC) {
          out += c;
          scan_ = sb_buffered_ == kSbBufferMax ? Scan::kData : Scan::kSbData;
          ++sb_buffered_;
          break;
        }
        out += static_cast<char>(TELNET_SE);
        cuts_.push_back(out.size());
        out += static_cast<char>(TELNET_IAC);
        [[fallthrough]];  // the byte is a command after IAC
      case Scan::kIac:
        out += c;
        if (b == TELNET_SB) {
          scan_ = Scan::kSbOption;
        } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
          scan_ = Scan::kOption;
        } else {
          scan_ = Scan::kData;
        }
        break;
      case Scan::kOption:
        out += c;
        scan_ = Scan::kData;
        break;
      case Scan::kSbOption:
        // This byte names the option, whatever it is.
        out += b == TELNET_TELOPT_COMPRESS2 ? static_cast<char>(kInertOption) : c;
        scan_ = Scan::kSbData;
        sb_buffered_ = 0;
        break;
      case Scan::kSbData:
        out += c;
        if (b == TELNET_IAC) {
          scan_ = Scan::kSbIac;
        } else if (sb_buffered_ == kSbBufferMax) {
          scan_ = Scan::kData;  // the library gives up on it; the byte is dropped
        } else {
          ++sb_buffered_;
        }
        break;
    }
  }
  keys_ = &keys;
  std::size_t from = 0;
  for (const std::size_t cut : cuts_) {
    telnet_recv(telnet_, out.data() + from, cut - from);
    from = cut;
  }
  if (from < out.size()) telnet_recv(telnet_, out.data() + from, out.size() - from);
  keys_ = nullptr;
}

void TelnetCodec::send(std::string_view text) {
  // Text without an IAC byte is what the library would write as it is:
  // it goes straight into the wire, CR LF and all, with no copy between.
  if (text.find('\xff') == std::string_view::npos) return term::append_crlf(text, wire_);
  std::string& out = send_scratch_;  // kept: no allocation once it has grown
  out.clear();
  term::append_crlf(text, out);
  telnet_send(telnet_, out.data(), out.size());  // doubles IAC
}

void TelnetCodec::take_wire(std::string& into) {
  if (into.empty()) {
    into.swap(wire_);
  } else {
    into += wire_;
  }
  wire_.clear();
}

std::string TelnetCodec::take_wire() {
  std::string out;
  out.swap(wire_);
  return out;
}

void TelnetCodec::on_event(telnet_t* /*telnet*/, telnet_event_t* event, void* self) {
  auto& codec = *static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      codec.data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      // While received bytes are decoded, what the library sends is its
      // answer to the peer's negotiation.
      if (codec.keys_ != nullptr && codec.options_ == Options::kTaken) break;
      codec.wire_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      codec.subnegotiation(event->sub.telopt, event->sub.buffer, event->sub.size);
      break;
    default:
      // Commands (NOP, AYT, ...), the answers to our offers, terminal types
      // and the library's warnings about malformed sequences change nothing:
      // the library has already answered what needs an answer and parses on.
      break;
  }
}

void TelnetCodec::data(const char* bytes, std::size_t size) {
  if (keys_ != nullptr) enter_.fold(std::string_view(bytes, size), *keys_);
}

void TelnetCodec::subnegotiation(unsigned char option, const char* bytes, std::size_t size) {
  if (option == TELNET_TELOPT_NAWS && size == 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    window_ = WindowSize{b[0] << 8 | b[1], b[2] << 8 | b[3]};
  }
}

}  // namespace net
