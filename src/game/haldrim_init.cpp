// The game's start-up, hang-up and shutdown.
#include "game/channels.h"
#include "game/departure.h"
#include "game/haldrim.h"
#include "game/igm_list.h"
#include "host/api.h"

namespace haldrim {

host::ModuleDescriptor descriptor{};
host::MessageFile message_file = nullptr;
int16_t state_number = 0;

namespace {

void hang_up() { reset_channel_state(host::current_channel); }

// A session begins or ends on the channel: no hand-over file written for
// someone else may wait there.
void session_changes() { delete_hand_over_file(host::current_channel); }

void shut_down() {
  // Door processes beside this one hand their own players over meanwhile.
  if (host::data_dir_shared() == 0) delete_all_hand_over_files();
  host::close_message_file(message_file);
  message_file = nullptr;
}

}  // namespace
}  // namespace haldrim

extern "C" void _INIT__HALDRIM() {  // NOLINT(bugprone-reserved-identifier)
  using namespace haldrim;
  host::copy_bounded(descriptor.name, host::mdf_module_name(kDescriptionFile),
                     sizeof descriptor.name);
  if (descriptor.name[0] == '\0') host::copy_bounded(descriptor.name, kGameName, sizeof descriptor.name);
  descriptor.logon = session_changes;
  descriptor.input = game_input;
  descriptor.logoff = session_changes;
  descriptor.hangup = hang_up;
  descriptor.shutdown = shut_down;
  message_file = host::open_message_file(kCatalogueFile);
  state_number = host::add_module(&descriptor);
  allocate_channel_states();
  // A door that joins doors already running finds the list made, and their
  // hand-over files in use.
  if (host::first_start() == 0) {
    host::console_status(descriptor.name, "Started; IGMLIST.DAT kept as the running nodes have it");
    return;
  }
  // Files left from before this start name records for nobody now here.
  delete_all_hand_over_files();
  // The game starts before the in-game modules, which append their entries
  // after its own.
  host::console_status(descriptor.name, renew_module_list(state_number)
                                            ? "Started; IGMLIST.DAT renewed"
                                            : "Started, but IGMLIST.DAT could not be written");
}
