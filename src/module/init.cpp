// Start-up, daily cleanup and shutdown of the Glimmerwell.
#include "host/api.h"
#include "module/frame.h"
#include "module/messages.h"
#include "visit/dispatch.h"
#include "visit/records.h"
#include "visit/visit_log.h"

namespace obrix {
namespace {

constexpr const char* kDescriptionFile = "OBRIX.MDF";

// The module's entry in the game's list of in-game modules: name, state
// number, menu line, each ended by a bare line feed.
constexpr const char* kModuleList = "IGMLIST.DAT";
constexpr const char* kListNumberFormat = "%d\n";
constexpr const char* kListMenuLine = "`2Check out the `#Glimmerwell`2\n";

constexpr const char* kConsoleTitle = "KESTRAN IGM \"Glimmerwell\" v1.13";
constexpr const char* kConsoleText = "Initialization Successful";

}  // namespace

host::ModuleDescriptor descriptor = {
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
host::MessageFile message_file = nullptr;
int16_t state_number = 0;

void midnight_cleanup() {
  host::remove_file(kVisitLog);
}

void module_shutdown() {
  host::close_message_file(message_file);
}

}  // namespace obrix

extern "C" __attribute__((visibility("default"))) void _INIT__QELTA() {
  using namespace obrix;
  host::copy_bounded(descriptor.name, host::mdf_module_name(kDescriptionFile),
                     sizeof descriptor.name);
  message_file = host::open_message_file(kCatalogueFile);
  state_number = host::add_module(&descriptor);
  // The seed is always odd.
  host::seed_random(
      static_cast<uint16_t>((static_cast<uint32_t>(host::time_now()) & 0xFFFFu) | 1u));

  append_to_file(kListName, kModuleList);
  char number[10];
  host::format_text(number, sizeof number, kListNumberFormat, state_number);
  append_to_file(number, kModuleList);
  append_to_file(kListMenuLine, kModuleList);

  host::console_status(kConsoleTitle, kConsoleText);
  // The host's memory comes zeroed, so a channel's record holds empty texts
  // until its first arrival fills it.
  visit_records = static_cast<VisitRecord*>(
      host::host_alloc(static_cast<std::size_t>(host::channel_count) * sizeof(VisitRecord)));
}
