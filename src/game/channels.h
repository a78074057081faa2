// What the game keeps for each channel between host calls, in memory from
// host_alloc sized by channel_count.
#pragma once

#include <cstdint>

namespace haldrim {

inline constexpr int kMaxDestinations = 9;  // one key each: 1 to 9
inline constexpr int kNameCapacity = 20;    // the record's name field

struct ChannelState {
  int16_t record;       // the character's record number; valid when has_record
  uint8_t has_record;
  uint8_t key;          // the hot key captured, 0 for none
  uint8_t sex;          // chosen while creating a character
  uint8_t destinations; // how many modules the last list showed
  uint8_t blank_name;   // the last answer to the name prompt was blank
  int16_t destination_states[kMaxDestinations];  // their state numbers, in list order
  char name[kNameCapacity + 1];                  // chosen while creating a character
};

// Allocates the states of all channels, cleared.
void allocate_channel_states();
// The state of a channel; REQUIRES: 0 <= channel < channel_count.
ChannelState& channel_state(int16_t channel);
// The state of current_channel.
ChannelState& here();
// Forgets everything about the channel (its caller went away).
void reset_channel_state(int16_t channel);

// The character interceptor while the game wants hot keys: stores the key,
// has the host echo it and returns a carriage return, so the host calls the
// input routine at once.
int16_t capture_key(int16_t channel, int16_t character);
// Takes the current channel's captured key (0 for none), lower-cased.
uint8_t take_key();

}  // namespace haldrim
