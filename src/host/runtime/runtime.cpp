// The runtime's driver API: channels opened, fed, emptied and hung up by the
// front ends; the daily event and the shutdown.
#include "host/runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/files/data_files.h"
#include "host/runtime/runtime_impl.h"
#include "host/util/address_group.h"
#include "host/util/day_stamp.h"
#include "host/util/result.h"
#include "host/util/status.h"
#include "host/util/userid.h"

namespace host {

namespace {

// The one living runtime: set at the end of a successful construction, cleared by the destructor,
// and the reason a second construction is refused.
Runtime::Impl* g_active = nullptr;

// A user-id the account record can hold: 1 to 31 characters, none of them a
// control character.
bool usable_userid(std::string_view userid) {
  // One byte of the field is kept for the terminating zero, so a length equal to the field's size
  // is refused too.
  if (userid.empty() || userid.size() >= sizeof(Account::userid)) return false;
  return std::none_of(userid.begin(), userid.end(), [](char ch) {
    // Where char is signed, a byte above 127 would be negative and count as a control character;
    // the cast lets accented letters through.
    const auto c = static_cast<unsigned char>(ch);
    return c < 32 || c == 127;
  });
}

std::string_view userid_of(const Account& account) {
  return {account.userid, strnlen(account.userid, sizeof(account.userid))};
}

}  // namespace

Runtime::Impl* active_runtime() { return g_active; }

// ------------------------------------------------------------------ Impl

Runtime::Impl::Impl(Runtime& owner, RuntimeOptions opts)
    : rt(owner),
      options(std::move(opts)),
      own_console(true),
      console(options.console != nullptr ? options.console : &own_console),
      address_lines(*console),
      file_lines(*console, 1),
      texts(*console) {
  // A request for 0 or fewer channels gives 1, one past kMaxChannels gives kMaxChannels.
  // References to channels are held across calls into modules and the dialog, so the vector must
  // not be resized while the runtime lives.
  channels.resize(static_cast<std::size_t>(std::clamp(options.channels, 1, int{kMaxChannels})));
  // Apart from the directory and the console, these are pointers to Impl's own members, good only
  // as long as it lives.
  services.data_dir = options.data_dir;
  services.console = console;
  services.random = &random;
  services.clock = &clock;
  services.file_lines = &file_lines;
  services.metrics = &metrics;
}

Runtime::Impl::~Impl() {
  // The dialog and the message files go before the code of the modules.
  dialog.reset();
  modules.clear();
  catalogues.clear();
  selected = nullptr;
  // Last opened, first closed. Nothing of the modules may be called after this loop.
  for (auto it = libraries.rbegin(); it != libraries.rend(); ++it) dlclose_library(*it);
}

void Runtime::Impl::stamp_day(const std::string& day) {
  // The day this process wrote last is remembered, so a repeat costs no file access. A failed
  // write leaves it unchanged, and the next call tries again.
  if (day == stamped_day) return;
  if (const int error = write_day_stamp(options.data_dir, day); error != 0) {
    console->report_once(
        fmt::format("{} cannot be written ({}); door processes may run the daily event again",
                    kMidnightStamp, std::generic_category().message(error)));
    return;
  }
  stamped_day = day;
}

// --------------------------------------------------------------- Runtime

Runtime::Runtime(RuntimeOptions options) {
  // Tested before anything is built or any global is touched, so the throw leaves the living
  // runtime as it was.
  if (g_active != nullptr) throw std::logic_error("only one host runtime may live at a time");
  // Read here because options is moved from on the next line.
  const int wanted = options.channels;
  impl_ = std::make_unique<Impl>(*this, std::move(options));
  if (wanted != static_cast<int>(impl_->channels.size()))
    impl_->console->line(fmt::format("{} channels asked for; the host serves {}", wanted,
                                     impl_->channels.size()));
  // Set after Impl is complete: had its constructor thrown, no pointer to it would remain and
  // another runtime could be built.
  g_active = impl_.get();
  detail::set_services(&impl_->services);
  channel_count = static_cast<int16_t>(impl_->channels.size());
  impl_->enter(-1);
}

Runtime::~Runtime() {
  // The modules' shutdown routines need their libraries and the globals, so they run before
  // anything is taken down.
  if (!impl_->shut_down) shutdown();
  // Freed while g_active is still set, since destroying the dialog and closing libraries runs code
  // of theirs; the globals are cleared after it.
  impl_.reset();
  g_active = nullptr;
  detail::set_services(nullptr);
  current_channel = -1;
  current_user = nullptr;
  current_account = nullptr;
  channel_count = 0;
  module_count = 0;
}

Status Runtime::start() {
  Operation op(*impl_);
  if (impl_->started) return Status::error(std::string("the host has already started"));
  // Set before the loading, so a start that failed cannot be repeated on the same runtime; modules
  // already loaded would be loaded twice.
  impl_->started = true;
  if (auto error = impl_->texts.load(impl_->options.data_dir); !error.ok()) return error;
  return impl_->load_from_config();
}

// For a module built into the program: there is no library to close and no description to set its
// place in the menu.
Status Runtime::load_linked(void (*init)()) {
  Operation op(*impl_);
  if (init == nullptr) return Status::error(std::string("linked module: no init routine"));
  return impl_->run_init(init, "linked module");
}

int Runtime::open_channel(std::string_view userid, std::string_view address) {
  Operation op(*impl_);
  if (impl_->shut_down) return -1;
  // Checked before a channel is claimed, so a refused user-id leaves nothing to give back.
  if (!usable_userid(userid)) {
    impl_->console->line("a channel was refused: the user-id is empty, too long or holds control characters");
    return -1;
  }
  const int ch = impl_->claim_channel();
  if (ch < 0) return -1;
  Channel& c = impl_->channels[static_cast<std::size_t>(ch)];
  std::memcpy(c.account.userid, userid.data(), userid.size());
  c.address = std::string(address);
  impl_->session_begins(ch);
  // The calls made as a session begins can leave the channel no longer served, and then no menu is
  // shown. The number is returned all the same, because the channel has been claimed.
  if (impl_->serving(c)) impl_->return_to_menu(ch);
  return ch;
}

// Opens the channel the caller names, not the next free one, and takes it straight into one
// module. An unknown state, an unusable user-id or a channel that cannot be claimed gives -1.
int Runtime::open_module_channel(int channel, std::string_view userid, int16_t state) {
  Operation op(*impl_);
  if (impl_->shut_down || impl_->module_for(state) == nullptr) return -1;
  if (!usable_userid(userid)) {
    impl_->console->line(
        "a channel was refused: the user-id is empty, too long or holds control characters");
    return -1;
  }
  if (!impl_->claim(channel)) return -1;
  Channel& c = impl_->channels[static_cast<std::size_t>(channel)];
  std::memcpy(c.account.userid, userid.data(), userid.size());
  // Has to be set before any module code runs: return_to_menu reads it and asks for the close
  // instead of showing the menu.
  c.module_only = true;
  impl_->session_begins(channel);
  if (!impl_->serving(c)) return channel;
  // Entered the way the main menu enters a module.
  c.user = UserState{state, 0};
  impl_->dispatch(channel, "");
  // The module may have asked for a status injection during that first call. After a key, receive
  // settles the channel; here no key has come, so it is done by hand.
  impl_->settle(channel);
  return channel;
}

// The channel has no user-id yet; the dialog supplies one through log_on. Without a dialog there
// is nobody to answer, hence -1.
int Runtime::open_logon_channel(std::string_view address) {
  Operation op(*impl_);
  if (impl_->shut_down || !impl_->dialog) return -1;
  const int ch = impl_->claim_channel();
  if (ch < 0) return -1;
  Channel& c = impl_->channels[static_cast<std::size_t>(ch)];
  c.address = std::string(address);
  c.from_logon = true;
  // Set before begin so that dispatch already sends lines to the dialog, and where reports the
  // log-on.
  c.user.state = kLogonState;
  impl_->call_dialog("begin", [&](LogonDialog& d) { d.begin(*this, ch); });
  return ch;
}

void Runtime::receive(int channel, std::string_view keys) {
  Operation op(*impl_);
  // Counted before the channel is looked at, so keys for a closed channel, or typed after a
  // log-off, are in the figure too.
  impl_->metrics.keys += keys.size();
  impl_->receive(channel, keys);
}

namespace {

// The channel's tail after `taken` went out.
void follow_tail(Channel& c, std::string_view taken) {
  // Keeps what the terminal shows on its current line. With the tail "Name: ", sending "Bo" makes
  // it "Name: Bo", and sending "Bob\nAge: " makes it "Age: ".
  const std::size_t end = taken.rfind('\n');
  if (end != std::string_view::npos) {
    c.tail.assign(taken.substr(end + 1));
  } else {
    c.tail += taken;
  }
  // An overlong tail is dropped whole, so notice has nothing of it to write again.
  if (c.tail.size() > kTailMax) c.tail.clear();
}

}  // namespace

std::string Runtime::take_output(int channel) {
  Channel* c = impl_->open_channel(channel);
  if (c == nullptr) return {};
  // The tail is brought up to date first, while the text is still in the buffer; the exchange then
  // leaves the channel an empty one.
  follow_tail(*c, c->output);
  return std::exchange(c->output, std::string());
}

// A view into the channel's own buffer, good until something is next written to the channel or its
// output is taken or cleared. The tail is left alone, as nothing counts as sent yet.
std::string_view Runtime::pending_output(int channel) const {
  if (!channel_open(channel)) return {};
  return impl_->channels[static_cast<std::size_t>(channel)].output;
}

void Runtime::clear_output(int channel) {
  if (Channel* c = impl_->open_channel(channel)) {
    // Clearing counts as having sent the text, for a front end that wrote it out from
    // pending_output.
    follow_tail(*c, c->output);
    c->output.clear();
  }
}

void Runtime::notice(int channel, std::string_view text) {
  Channel* c = impl_->open_channel(channel);
  // Puts a message on lines of its own and then repeats the unfinished line, so a prompt is not
  // lost. With "Your " sent and "name? " waiting, the notice "Hello" leaves "name? \nHello\nYour
  // name? " to go out.
  if (c == nullptr || !impl_->serving(*c)) return;
  // The line being written now: what went out since its start and what
  // waits to go.
  std::string partial = c->tail;
  const std::size_t end = c->output.rfind('\n');
  if (end != std::string::npos) {
    // A line break still waiting means the current line starts after it, so the tail already sent
    // no longer matters.
    partial = c->output.substr(end + 1);
  } else {
    partial += c->output;
  }
  if (!partial.empty()) c->output += "\n";
  c->output += text;
  if (!text.empty() && text.back() != '\n') c->output += "\n";
  // A longer line is not repeated; the notice then simply ends with its own line break.
  if (partial.size() <= kTailMax) c->output += partial;
}

std::string Runtime::where(int channel) const {
  const Channel* c = impl_->open_channel(channel);
  if (c == nullptr) return {};
  // The log-on and the menu are told apart before the module lookup, since neither is a module's
  // state. A state nobody owns is shown by its number.
  if (c->user.state == kLogonState) return "log-on";
  if (c->user.state == kMainMenuState) return "main menu";
  if (const ModuleDescriptor* m = impl_->module_for(c->user.state)) {
    std::string name(m->name, strnlen(m->name, sizeof(m->name)));
    return name.empty() ? "(unnamed module)" : name;
  }
  return fmt::format("state {}", c->user.state);
}

std::chrono::system_clock::time_point Runtime::since(int channel) const {
  const Channel* c = impl_->open_channel(channel);
  return c != nullptr ? c->since : std::chrono::system_clock::time_point{};
}

Metrics& Runtime::metrics() {
  return impl_->metrics;
}

bool Runtime::wants_close(int channel) const {
  return channel_open(channel) && impl_->channels[static_cast<std::size_t>(channel)].close_requested;
}

void Runtime::hang_up(int channel) {
  Operation op(*impl_);
  Channel* c = impl_->open_channel(channel);
  if (c == nullptr) return;
  // Inside a call (a module's, the dialog's) the channel is still in use:
  // it is freed once the outermost driver call returns.
  if (impl_->operations > 1) {
    impl_->defer_hang_up(channel);
    return;
  }
  impl_->hang_up_now(channel);
}

void Runtime::run_midnight() {
  Operation op(*impl_);
  if (impl_->shut_down) return;
  impl_->take_turn();
  // Runs the event whatever the stamp says; run_midnight_if_due is the one that asks first.
  for (ModuleDescriptor* m : impl_->modules) impl_->call_event(-1, m->midnight, "midnight");
  // Written after the modules have run: if the process dies halfway, the file still names the old
  // day and the event is found missed.
  impl_->stamp_day(local_day(impl_->clock.now()));
}

bool Runtime::run_midnight_if_due() {
  Operation op(*impl_);
  if (impl_->shut_down) return false;
  impl_->take_turn();
  // Taken once, so the comparison and the stamp agree even when midnight passes while the modules
  // work.
  const std::string today = local_day(impl_->clock.now());
  const Result<std::optional<std::string>> stamp = read_day_stamp(impl_->options.data_dir);
  if (const std::string* why = stamp.error()) {
    impl_->console->report_once(fmt::format("{}: {}; today ({}) is taken as the day last run",
                                            kMidnightStamp, *why, today));
  }
  // A stamp that cannot be read is treated like one that is absent. The cases that read *last are
  // those where a day was found.
  const std::optional<std::string> last = stamp.ok() ? stamp.value() : std::nullopt;
  switch (day_due(last, today)) {
    case DayDue::kFirst:
      impl_->stamped_day.clear();  // the file does not hold it, whatever this process wrote
      impl_->stamp_day(today);
      return false;
    case DayDue::kRan:
      return false;
    case DayDue::kMissed:
      impl_->console->line(fmt::format("{} names {}: the daily event missed since then runs now",
                                       kMidnightStamp, *last));
      break;
    case DayDue::kFuture:
      // A clock that was once set ahead must not stop the event until
      // that day comes: the stamp is taken as wrong, and today written.
      impl_->console->line(fmt::format(
          "{} names {}, a day after today ({}); the daily event runs now and today is written",
          kMidnightStamp, *last, today));
      break;
  }
  for (ModuleDescriptor* m : impl_->modules) impl_->call_event(-1, m->midnight, "midnight");
  // Without this, stamp_day would skip the write if this process had already written today. Should
  // the file have been put back to an older day since, the event would then run again at each
  // check.
  impl_->stamped_day.clear();
  impl_->stamp_day(today);
  return true;
}

void Runtime::shutdown() {
  Operation op(*impl_);
  if (impl_->shut_down) return;
  // Set before the modules are called, so a second shutdown, from inside one of them or from the
  // destructor, does nothing.
  impl_->shut_down = true;
  for (Channel& c : impl_->channels) {
    // Written ahead of the modules' shutdown routines, so users see the host's notice before
    // anything those add. The channels stay open here; hanging them up is left to the front ends.
    if (c.open) c.output += impl_->texts.text(HostText::kShuttingDown);
  }
  for (ModuleDescriptor* m : impl_->modules) impl_->call_event(-1, m->shutdown, "shutdown");
}

void Runtime::set_logon_dialog(std::unique_ptr<LogonDialog> dialog) { impl_->dialog = std::move(dialog); }

// The text goes straight to the output buffer. For a channel that is not open it is dropped
// silently.
void Runtime::write(int channel, std::string_view text) {
  if (Channel* c = impl_->open_channel(channel)) c->output += text;
}

void Runtime::set_echo(int channel, Echo echo) {
  if (Channel* c = impl_->open_channel(channel)) c->echo = echo;
}

void Runtime::log_on(int channel, std::string_view userid) {
  Operation op(*impl_);
  Channel* c = impl_->open_channel(channel);
  if (c == nullptr || !impl_->serving(*c)) return;
  if (!usable_userid(userid)) {
    impl_->console->line(fmt::format("channel {}: log-on refused: unusable user-id", channel));
    return;
  }
  // The record is emptied first because the copy below writes no terminating zero: "bob" copied
  // over "annabel" would read "bobabel".
  c->account = Account{};
  std::memcpy(c->account.userid, userid.data(), userid.size());
  // The dialog may have turned echo off or masked it for a password; the session starts with it
  // on.
  c->echo = Echo::kOn;
  impl_->session_begins(channel);
  if (impl_->serving(*c)) impl_->return_to_menu(channel);
}

void Runtime::back_to_menu(int channel) {
  Operation op(*impl_);
  Channel* c = impl_->open_channel(channel);
  // The way back once a prompt opened from the menu is done: return_to_menu also clears the prompt
  // and the echo setting. A channel inside a module or still logging on is left where it is.
  if (c == nullptr || !impl_->serving(*c) || c->user.state != kMainMenuState) return;
  impl_->return_to_menu(channel);
}

Runtime::Page Runtime::last_page(int channel) const {
  const Channel* c = impl_->open_channel(channel);
  if (c == nullptr) return {};
  return {c->page, c->paged_at};
}

void Runtime::request_close(int channel) {
  // Only marks the channel: receive stops taking keys, and the front end learns of it from
  // wants_close and hangs up.
  if (Channel* c = impl_->open_channel(channel)) c->close_requested = true;
}

bool Runtime::user_online(std::string_view userid) const {
  return std::any_of(impl_->channels.begin(), impl_->channels.end(), [&](const Channel& c) {
    // A channel still at the log-on has an empty user-id and is passed over, so asking for an
    // empty name finds nobody.
    return c.open && c.account.userid[0] != '\0' && same_userid(userid_of(c.account), userid);
  });
}

std::string Runtime::address(int channel) const {
  return channel_open(channel) ? impl_->channels[static_cast<std::size_t>(channel)].address : std::string();
}

int Runtime::channels_from(std::string_view address) const {
  // Compares groups instead of whole addresses, so addresses that address_group puts together
  // count against the same total.
  const std::string group = address_group(address);
  return static_cast<int>(
      std::count_if(impl_->channels.begin(), impl_->channels.end(),
                    [&](const Channel& c) { return c.open && address_group(c.address) == group; }));
}

void Runtime::tick(std::chrono::steady_clock::time_point now) {
  Operation op(*impl_);
  // Flushed before the shutdown test, so lines held back are still written once the host is
  // shutting down; the dialog gets no more ticks then.
  impl_->address_lines.flush(now);
  impl_->file_lines.flush(now);
  let_idle_files_go(now);
  if (impl_->shut_down) return;
  impl_->call_dialog("tick", [&](LogonDialog& d) { d.tick(*this, now); });
}

void Runtime::address_line(std::string_view kind, std::string_view address, std::string_view text) {
  impl_->address_lines.line(kind, address, text, std::chrono::steady_clock::now());
}

bool Runtime::channel_open(int channel) const {
  return impl_->in_range(channel) && impl_->channels[static_cast<std::size_t>(channel)].open;
}

int Runtime::open_channels() const {
  return static_cast<int>(
      std::count_if(impl_->channels.begin(), impl_->channels.end(), [](const Channel& c) { return c.open; }));
}

UserState& Runtime::user(int channel) {
  if (Channel* c = impl_->open_channel(channel)) return c->user;
  // A channel that is not open has no user state; the caller gets a spare
  // one, so a stray number does no harm.
  impl_->spare_user = UserState{};
  return impl_->spare_user;
}

std::string Runtime::userid(int channel) const {
  if (!channel_open(channel)) return {};
  return std::string(userid_of(impl_->channels[static_cast<std::size_t>(channel)].account));
}

void Runtime::move_channel(int channel, int16_t state, int16_t substate) {
  Operation op(*impl_);
  Channel* c = impl_->open_channel(channel);
  if (c == nullptr || !impl_->serving(*c)) return;
  // The check applies to logged-on channels; one without a user-id, as during the log-on dialog,
  // is not held to it.
  if (c->account.userid[0] != '\0' && !impl_->state_allowed(state)) {
    impl_->console->report_once(fmt::format("a logged-on channel cannot be moved to the state {}", state));
    return;
  }
  c->user = UserState{state, substate};
  // Handled by settle just below: the new state's routine gets an empty line at once, as when a
  // module is entered from the menu, without waiting for a key.
  c->status_pending = true;
  impl_->settle(channel);
}

std::vector<std::string> Runtime::module_names() const {
  std::vector<std::string> names;
  // One entry for each module in load order, unnamed ones included as empty strings, so entry i
  // belongs to state i + 1.
  for (const ModuleDescriptor* m : impl_->modules) names.emplace_back(m->name, strnlen(m->name, sizeof(m->name)));
  return names;
}

const std::filesystem::path& Runtime::data_dir() const { return impl_->options.data_dir; }
const HostConfig& Runtime::config() const { return impl_->config; }
RandomSource& Runtime::random() { return impl_->random; }
Clock& Runtime::clock() { return impl_->clock; }
Console& Runtime::console() { return *impl_->console; }
const HostTexts& Runtime::texts() const {
  return impl_->texts;
}

}  // namespace host
