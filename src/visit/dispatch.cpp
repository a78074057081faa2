// Hot keys: each key press is captured before the host sees it and handed,
// lower-cased, to the handler of the channel's sub-state.
#include "visit/dispatch.h"

#include "host/api.h"
#include "host/hand_over.h"
#include "player/record.h"
#include "visit/arrival.h"
#include "visit/handlers.h"
#include "visit/messages.h"
#include "visit/player_io.h"
#include "visit/records.h"
#include "visit/shared.h"

namespace obrix {
namespace {

constexpr int16_t kCarriageReturn = 13;

// The line the user typed in line mode has ended: back to where the
// channel stood, with hot keys again. The line's text is never read.
void leave_line_mode() {
  substate() = visit().saved_substate;
  key() = 0;
  host::set_char_intercept(host::current_channel, &capture_key);
  host::inject_status(host::current_channel, host::kStatusCarryOn);
}

}  // namespace

int16_t dispatch_input() {
  host::select_message_file(message_file);
  begin_host_call();
  uint8_t& k = key();
  k = static_cast<uint8_t>(host::char_lower(k));

  const int16_t sub = substate();
  if (sub == SUB_ARRIVE) return arrival_sequence();
  if (k == '/' || k == '-') {
    enter_line_mode();
    return 1;
  }
  for (const SubstateHandler& h : visit_handlers().substates) {
    if (h.substate == sub) return h.handler();
  }
  if (sub == SUB_LINE) leave_line_mode();
  // Any other sub-state is none of ours: nothing is shown or changed.
  return 1;
}

int16_t capture_key(int16_t channel, int16_t character) {
  if (channel >= 0 && channel < static_cast<int16_t>(sizeof pending_key)) {
    pending_key[channel] = static_cast<uint8_t>(character & 0xFF);
  }
  host::comm_op_64(channel, character);
  return kCarriageReturn;
}

void enter_line_mode() {
  host::print_message(kMsgLineMode);
  host::send_output(host::current_channel);
  visit().saved_substate = substate();
  substate() = SUB_LINE;
  key() = 0;
  host::set_char_intercept(host::current_channel, nullptr);
}

}  // namespace obrix
