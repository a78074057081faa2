#include "game/channels.h"

#include "host/api.h"

namespace haldrim {
namespace {

ChannelState* states = nullptr;
// A fallback for a channel number the host never hands out; keeps a stray
// interceptor call from writing outside the array.
ChannelState stray;

}  // namespace

void allocate_channel_states() {
  // host_alloc's memory comes zeroed: every channel starts with no record.
  const auto count = static_cast<std::size_t>(host::channel_count > 0 ? host::channel_count : 0);
  states = static_cast<ChannelState*>(host::host_alloc(count * sizeof(ChannelState)));
}

ChannelState& channel_state(int16_t channel) {
  if (states == nullptr || channel < 0 || channel >= host::channel_count) {
    stray = ChannelState{};
    return stray;
  }
  return states[channel];
}

ChannelState& here() { return channel_state(host::current_channel); }

void reset_channel_state(int16_t channel) { channel_state(channel) = ChannelState{}; }

int16_t capture_key(int16_t channel, int16_t character) {
  channel_state(channel).key = static_cast<uint8_t>(character);
  host::comm_op_64(channel, character);  // the key shows where it was typed
  return '\r';
}

uint8_t take_key() {
  ChannelState& s = here();
  const uint8_t key = s.key;
  s.key = 0;
  return static_cast<uint8_t>(host::char_lower(key));
}

}  // namespace haldrim
