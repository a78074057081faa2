// Start-up, daily cleanup and shutdown of the Glimmerwell.
#include "activities/handlers.h"
#include "host/api.h"
#include "host/hand_over.h"
#include "module/frame.h"
#include "visit/dispatch.h"
#include "visit/handlers.h"
#include "visit/messages.h"
#include "visit/records.h"
#include "visit/visit_log.h"

namespace obrix {
namespace {

constexpr const char* kDescriptionFile = "OBRIX.MDF";

// The module's entry in the game's list of in-game modules: name, state
// number, menu line, each ended by a bare line feed.
constexpr const char* kListEntryFormat = "%s%d\n%s";  // name line, state number, menu line
constexpr const char* kListMenuLine = "`2Check out the `#Glimmerwell`2\n";

constexpr const char* kConsoleTitle = "KESTRAN IGM \"Glimmerwell\" v1.13";
constexpr const char* kConsoleText = "Initialization Successful";
constexpr const char* kConsoleListFailed =
    "Initialization incomplete: %s was not written (%s); HALDRIM will not list the module";

}  // namespace

void midnight_cleanup() {
  clear_visit_log();
}

void module_shutdown() {
  host::close_message_file(message_file);
}

}  // namespace obrix

extern "C" __attribute__((visibility("default"))) void _INIT__QELTA() {
  using namespace obrix;
  descriptor = host::ModuleDescriptor{
      .name = {},
      .logon = nullptr,
      .input = &dispatch_input,
      .slot2 = nullptr,
      .slot3 = nullptr,
      .logoff = nullptr,
      .hangup = nullptr,
      .midnight = &midnight_cleanup,
      .slot7 = nullptr,
      .shutdown = &module_shutdown,
  };
  set_visit_handlers(activity_handlers());
  host::copy_bounded(descriptor.name, host::mdf_module_name(kDescriptionFile),
                     sizeof descriptor.name);
  message_file = host::open_message_file(kCatalogueFile);
  state_number = host::add_module(&descriptor);
  // The seed is always odd.
  host::seed_random(
      static_cast<uint16_t>((static_cast<uint32_t>(host::time_now()) & 0xFFFFu) | 1u));

  // The three lines in one append: an entry is never torn, so no entry
  // after it is read out of step. A door that joins doors already running
  // finds the entry there, made by the first of them.
  char entry[64];
  host::format_text(entry, sizeof entry, kListEntryFormat, kListName, state_number, kListMenuLine);
  const char* trouble =
      host::first_start() != 0 ? append_to_file(entry, host::kModuleList) : nullptr;
  if (trouble == nullptr) {
    host::console_status(kConsoleTitle, kConsoleText);
  } else {
    char status[200];
    host::format_text(status, sizeof status, kConsoleListFailed, host::kModuleList, trouble);
    host::console_status(kConsoleTitle, status);
  }
  // The host's memory comes zeroed, so a channel's record holds empty texts
  // until its first arrival fills it.
  visit_records = static_cast<VisitRecord*>(
      host::host_alloc(static_cast<std::size_t>(host::channel_count) * sizeof(VisitRecord)));
}
