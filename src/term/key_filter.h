// The keys in what a terminal sends. Arrow, function, Home/End and editing
// keys, and Alt with a key, arrive as escape sequences of several bytes; a
// module takes one byte as one key, so those sequences are taken out whole
// here, between the wire (or the local terminal) and the runtime. A pure
// state machine: no sockets and no clock, so it is tested byte by byte and
// shared by every front end.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace term {

// What is dropped:
//   CSI  ESC [ , parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F,
//        one final byte 0x40-0x7E (ESC [ [ and one byte, the Linux
//        console's F1-F5, too)
//   SS3  ESC O , parameter bytes 0x30-0x3F, one final byte 0x40-0x7E
//   ESC and one other byte (Alt+key)
// A byte that no sequence can hold (a control byte, DEL, a byte above 0x7E)
// ends the sequence in progress, which is dropped, and is then taken as what
// it is: a key, or ESC beginning a new sequence. A sequence that grows past
// kMaxSequence bytes is no terminal's key: it is dropped through its final
// byte all the same, and no byte of it becomes a key.
class KeyFilter {
 public:
  static constexpr std::chrono::milliseconds kLoneEscapeWait{50};
  static constexpr std::size_t kMaxSequence = 32;

  // Appends to `out` the bytes of `in` that are keys; escape sequences are
  // dropped whole, also across calls.
  void feed(std::string_view in, std::string& out);
  // True while a lone ESC is held: the front end calls expire() once
  // kLoneEscapeWait passed with no new input.
  bool waiting() const { return state_ == State::kEscape; }
  // Drops a held lone ESC; the next byte is an ordinary key again.
  void expire();
  // True while any sequence is unfinished (a lone ESC included).
  bool inside() const { return state_ != State::kKeys; }
  // How many sequences have grown past kMaxSequence bytes so far.
  std::size_t overlong() const { return overlong_; }

 private:
  enum class State { kKeys, kEscape, kCsi, kCsiBracket, kSs3, kOverlong };
  void key(char c, std::string& out);
  void begin(State state);
  void grow();

  State state_ = State::kKeys;
  std::size_t length_ = 0;  // bytes of the sequence in progress, ESC included
  std::size_t overlong_ = 0;
};

// Drops a held lone ESC once kLoneEscapeWait has passed since `last_input`:
// the front end calls it with the time of its previous input before it feeds
// new input, so ESC and a key typed after the pause are two keys' worth of
// input of which the key counts.
inline void expire_if_stale(KeyFilter& filter, std::chrono::steady_clock::time_point last_input,
                            std::chrono::steady_clock::time_point now) {
  if (filter.waiting() && now - last_input >= KeyFilter::kLoneEscapeWait) filter.expire();
}

}  // namespace term
