// The key-sequence filter: terminal escape sequences never reach a menu.
#include "term/key_filter.h"

namespace term {

namespace {

constexpr char kEsc = '\x1b';

bool parameter(unsigned char c) { return c >= 0x30 && c <= 0x3f; }
bool intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

}  // namespace

void KeyFilter::begin(State state) {
  state_ = state;
  // An ESC starts the count again at 1; an introducer adds to it, so ESC [ stands at 2.
  length_ = state == State::kEscape ? 1 : length_ + 1;
}

void KeyFilter::grow() {
  // After ESC [ there is room for 30 more bytes; the 31st makes 33 and moves the sequence to
  // kOverlong, where grow() is no longer called, so it is counted once.
  if (++length_ > kMaxSequence && state_ != State::kOverlong) {
    state_ = State::kOverlong;
    ++overlong_;
  }
}

void KeyFilter::expire() {
  // Only a lone ESC expires: a sequence past its introducer keeps waiting for its end, however
  // late.
  if (state_ == State::kEscape) state_ = State::kKeys;
}

void KeyFilter::key(char c, std::string& out) {
  if (c == kEsc) {
    begin(State::kEscape);
  } else {
    out.push_back(c);
  }
}

void KeyFilter::feed(std::string_view in, std::string& out) {
  for (const char c : in) {
    const auto u = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kKeys:
        key(c, out);
        break;
      case State::kEscape:
        if (c == '[') {
          begin(State::kCsi);
        } else if (c == 'O') {
          begin(State::kSs3);
        } else if (c == kEsc) {
          begin(State::kEscape);  // the first ESC was a lone one
        } else {
          state_ = State::kKeys;  // Alt and a key
        }
        break;
      case State::kCsi:
        // A length of 2 means this [ directly follows ESC [. Without this case it would count as
        // the final byte, and the A of ESC [ [ A would become a key.
        if (length_ == 2 && c == '[') {
          begin(State::kCsiBracket);
        } else if (final_byte(u)) {
          state_ = State::kKeys;
        } else if (parameter(u) || intermediate(u)) {
          grow();
        } else {
          state_ = State::kKeys;
          key(c, out);
        }
        break;
      case State::kCsiBracket:
        state_ = State::kKeys;
        if (!final_byte(u)) key(c, out);
        break;
      case State::kSs3:
        if (final_byte(u)) {
          state_ = State::kKeys;
        } else if (parameter(u)) {
          // A digit before the final byte, as in ESC O 5 P, belongs to the sequence.
          grow();
        } else {
          state_ = State::kKeys;
          key(c, out);
        }
        break;
      // Nothing is stored or counted here, so a sequence of unlimited length costs no memory.
      case State::kOverlong:
        if (final_byte(u)) {
          state_ = State::kKeys;
        } else if (!parameter(u) && !intermediate(u)) {
          state_ = State::kKeys;
          key(c, out);
        }
        break;
    }
  }
}

}  // namespace term
