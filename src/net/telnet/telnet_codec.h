// One connection's telnet layer: received bytes in, keys out; the host's text
// in, wire bytes out. No sockets here, so it is tested byte by byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/line_ends.h"

struct telnet_t;
union telnet_event_t;

namespace net {

class TelnetCodec {
 public:
  enum class Options {
    kOwn,    // the host's connection: it offers (offer()) and answers options
    kTaken,  // someone else set the options up (a board that hands a door
             // its caller): nothing received is answered, so that nothing
             // is negotiated again
  };
  explicit TelnetCodec(Options options = Options::kOwn);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Queues the options the host offers at connect: it echoes, suppresses
  // go-ahead both ways, wants no line mode and asks for the window size and
  // the terminal type. Nothing waits for the answers.
  void offer();

  // Decodes received bytes and appends the keys they hold to `keys`: telnet
  // commands are taken out (negotiation is answered into the wire queue),
  // IAC IAC is one 255, and every Enter (CR LF, CR NUL, bare LF) is one
  // carriage return, also when its two bytes arrive in different reads.
  void receive(std::string_view bytes, std::string& keys);

  // Queues the host's text for the wire: `\n` goes out as CR LF and IAC is
  // doubled.
  void send(std::string_view text);

  // Takes (and empties) the bytes waiting to be written to the peer.
  std::string take_wire();
  // The same onto the end of `into`; both keep their buffers.
  void take_wire(std::string& into);
  std::size_t wire_size() const { return wire_.size(); }

  struct WindowSize {
    int width;
    int height;
  };
  // The size the client last reported, if it did.
  std::optional<WindowSize> window() const { return window_; }

 private:
  static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
  void data(const char* bytes, std::size_t size);
  void subnegotiation(unsigned char option, const char* bytes, std::size_t size);

  telnet_t* telnet_ = nullptr;
  Options options_;
  std::string* keys_ = nullptr;  // where data goes while receive() runs
  std::string wire_;
  // Where the library's parser stands, seen from outside: in data, after
  // an IAC, at a negotiation's option byte, at a subnegotiation's option
  // byte, inside a subnegotiation, after an IAC inside one.
  enum class Scan { kData, kIac, kOption, kSbOption, kSbData, kSbIac };
  Scan scan_ = Scan::kData;
  // The bytes of the subnegotiation the library holds; it takes at most
  // kSbBufferMax.
  static constexpr std::size_t kSbBufferMax = 16384;
  std::size_t sb_buffered_ = 0;
  term::EnterKeys enter_;
  std::string scratch_;             // the received bytes as the library is given them
  std::string send_scratch_;        // text holding IAC, with CR LF, for the library
  std::vector<std::size_t> cuts_;   // where the pieces handed over one by one end
  std::optional<WindowSize> window_;
};

}  // namespace net
