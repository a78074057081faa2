// The routines of api.h that work on the runtime's channels and modules.
// Without a living runtime they do nothing and return their "none" value.
#include <fmt/format.h>

#include <new>

#include "host/config/door_share.h"
#include "host/runtime/runtime_impl.h"

namespace host {

int16_t current_channel = -1;
UserState* current_user = nullptr;
Account* current_account = nullptr;
int16_t channel_count = 0;
int16_t module_count = 0;

int16_t add_module(ModuleDescriptor* descriptor) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr || descriptor == nullptr || rt->modules.size() >= 32767) return -1;
  rt->modules.push_back(descriptor);
  rt->in_main_menu.push_back(true);  // the loader applies the description's main_menu
  module_count = static_cast<int16_t>(rt->modules.size());
  return module_count;
}

void send_output(int16_t channel) {
  if (Runtime::Impl* rt = active_runtime()) {
    if (rt->open_channel(channel) == nullptr && !rt->output.empty())
      rt->console->report_once(fmt::format("output sent to channel {}, which is not open, was dropped", channel));
    rt->deliver(channel);
  }
}

void console_status(const char* title, const char* text) {
  if (Runtime::Impl* rt = active_runtime())
    rt->console->line(fmt::format("{}: {}", title ? title : "", text ? text : ""));
}

void* host_alloc(std::size_t bytes) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr) return nullptr;
  try {
    rt->allocations.emplace_back(new unsigned char[bytes > 0 ? bytes : 1]());
  } catch (const std::bad_alloc&) {
    rt->console->line(fmt::format("host_alloc: {} bytes are not available", bytes));
    return nullptr;
  }
  return rt->allocations.back().get();
}

void set_char_intercept(int16_t channel, CharInterceptor routine) {
  if (Runtime::Impl* rt = active_runtime()) {
    if (Channel* c = rt->open_channel(channel)) c->interceptor = routine;
  }
}

void inject_status(int16_t channel, int16_t status) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr) return;
  Channel* c = rt->open_channel(channel);
  if (c == nullptr) return;
  if (status == kStatusCarryOn) {
    // Served when the call in progress returns.
    rt->defer_status(channel);
  } else {
    rt->console->report_once(fmt::format("status {} is not one the host acts on; ignored", status));
  }
}

int16_t comm_op_64(int16_t channel, int16_t character) {
  Runtime::Impl* rt = active_runtime();
  Channel* c = rt != nullptr ? rt->open_channel(channel) : nullptr;
  if (c == nullptr) return 0;
  const auto length = static_cast<int16_t>(c->line.size());
  c->line.clear();
  // The hot key shows where it was typed, as line input's keys do; the
  // answer that follows begins on a line of its own. Control keys (Enter
  // among them) show nothing.
  const auto key = static_cast<unsigned char>(character & 0xFF);
  if (c->echo == Echo::kOn && key >= 32 && key != 127) c->output.push_back(static_cast<char>(key));
  return length;
}

int16_t data_dir_shared() {
  Runtime::Impl* rt = active_runtime();
  return rt != nullptr && rt->options.share != nullptr ? 1 : 0;
}

int16_t first_start() {
  Runtime::Impl* rt = active_runtime();
  return rt == nullptr || rt->options.share == nullptr || rt->options.share->first() ? 1 : 0;
}

const char* input_text() {
  Runtime::Impl* rt = active_runtime();
  return rt != nullptr ? rt->input.c_str() : "";
}

}  // namespace host
