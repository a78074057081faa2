// The host's operations and data, as modules see them.
//
// A module (the Glimmerwell, HALDRIM) includes this header and nothing else
// of the host. Every routine works on the one runtime of the process; the
// host calls a module's routines one at a time, on one thread, so nothing
// here needs locking. `current_channel`, `current_user` and
// `current_account` describe the channel of the module call in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace host {

// ---------------------------------------------------------------- host data

// A channel's user state: which module owns the channel, and a word that the
// owning module keeps for itself.
struct UserState {
  int16_t state;
  int16_t substate;
};

// The served user's account record; begins with the NUL-terminated user-id.
struct Account {
  char userid[32];
};

extern int16_t current_channel;   // channel whose input is being handled
extern UserState* current_user;   // that channel's user state
extern Account* current_account;  // that channel's account
extern int16_t channel_count;     // number of channels (at most kMaxChannels)
extern int16_t module_count;      // modules registered so far: states 1..module_count

// The most channels a host serves (channels 0..255).
inline constexpr int16_t kMaxChannels = 256;

// The state number of the host's own main menu; modules get 1, 2, ... in
// load order from add_module.
inline constexpr int16_t kMainMenuState = 0;

// ------------------------------------------------------- module registration

using InputRoutine = int16_t (*)();
using EventRoutine = void (*)();

// The registration record a module hands to add_module. The host calls
// `input` for every input of a channel in the module's state (also with no
// input after a status injection or when a user enters the module from the
// main menu), `hangup` when such a channel's caller goes away (current_channel
// names it), `midnight` once a day and `shutdown` when the host stops.
// Every module's `logon` hears when a user's session begins on a channel
// (the user logged on; current_channel names it) and its `logoff` when that
// session ends, however it ends (log-off, hang-up, idle log-off) while the
// host runs; at the host's stop `shutdown` stands for both. The slots a
// module leaves null are never called.
struct ModuleDescriptor {
  char name[25];
  EventRoutine logon;  // slot 0
  InputRoutine input;  // slot 1
  EventRoutine slot2;
  EventRoutine slot3;
  EventRoutine logoff;  // slot 4
  EventRoutine hangup;    // slot 5
  EventRoutine midnight;  // slot 6
  EventRoutine slot7;
  EventRoutine shutdown;  // slot 8
};

// Reads the display name from a module description file (.MDF). Returns ""
// when the file or its name is missing. The text lives until the next call.
const char* mdf_module_name(const char* mdf_file);

// Registers a module; returns the state number the host gives it. The host
// keeps the pointer: the descriptor must live as long as the module.
int16_t add_module(ModuleDescriptor* descriptor);

// ---------------------------------------------------------- message files

struct Catalogue;
using MessageFile = Catalogue*;

// Opens a message catalogue by its file name in the data directory. The
// host's start-up has already loaded and checked every catalogue that a
// module opens; a missing one yields an empty catalogue (all messages
// report themselves missing).
MessageFile open_message_file(const char* name);
void select_message_file(MessageFile file);  // later print_message/option_yes_no use it
void close_message_file(MessageFile file);
int16_t option_yes_no(int16_t option);  // nonzero when the selected file sets it to yes

// ------------------------------------------------------------------ output

// One value for a printf-style conversion: a text or an integer. Formatting
// is type-safe: a text goes only to %s, an integer only to %d %i %u %x %X %c.
struct FormatValue {
  enum class Kind { kText, kInteger } kind;
  const char* text;
  long long integer;

  FormatValue(const char* t) : kind(Kind::kText), text(t ? t : ""), integer(0) {}  // NOLINT
  template <class T>
    requires std::is_integral_v<T>
  FormatValue(T v) : kind(Kind::kInteger), text(nullptr), integer(static_cast<long long>(v)) {}  // NOLINT
};

// Formats message `number` of the selected file with the values onto the end
// of the output buffer.
void print_message_values(int16_t number, std::span<const FormatValue> values);
// The same for a literal format text.
void print_text_values(const char* format, std::span<const FormatValue> values);
// Formats into buffer (at most size-1 characters and a terminator); returns
// the length written.
int format_text_values(char* buffer, std::size_t size, const char* format,
                       std::span<const FormatValue> values);

template <class... A>
void print_message(int16_t number, const A&... values) {
  const FormatValue v[sizeof...(A) + 1] = {FormatValue(values)..., FormatValue("")};
  print_message_values(number, std::span<const FormatValue>(v, sizeof...(A)));
}
template <class... A>
void print_text(const char* format, const A&... values) {
  const FormatValue v[sizeof...(A) + 1] = {FormatValue(values)..., FormatValue("")};
  print_text_values(format, std::span<const FormatValue>(v, sizeof...(A)));
}
template <class... A>
int format_text(char* buffer, std::size_t size, const char* format, const A&... values) {
  const FormatValue v[sizeof...(A) + 1] = {FormatValue(values)..., FormatValue("")};
  return format_text_values(buffer, size, format, std::span<const FormatValue>(v, sizeof...(A)));
}

// Sends the output buffer to the channel and empties it. Output left in the
// buffer when a module call returns goes to that call's channel.
void send_output(int16_t channel);

// Shows a start-up line on the operator's console.
void console_status(const char* title, const char* text);

// Zeroed memory that lives as long as the runtime (freed at its end).
void* host_alloc(std::size_t bytes);

// ------------------------------------------------- character interception

// Each character typed on the channel goes to the routine as (channel,
// character); the returned character is processed in its place (0: nothing).
// A carriage return ends the input line and the owner's input routine is
// called at once. Passing nullptr restores ordinary line input.
using CharInterceptor = int16_t (*)(int16_t channel, int16_t character);
void set_char_intercept(int16_t channel, CharInterceptor routine);

// Status 3: once the current module call returns, the host calls the input
// routine of whichever module now owns the channel's state, with no input.
void inject_status(int16_t channel, int16_t status);

// A hot key taken by an interceptor: discards the channel's partly typed
// input line and echoes the key when it is a printable one (and the
// channel's echo is on); returns how many characters the line held.
int16_t comm_op_64(int16_t channel, int16_t character);

// Whether other processes use the data directory's files at the same time
// as this one: 1 for door processes, which share a data directory (each
// has its own channels, so a module touches only the files of the channels
// it serves), 0 for a host that has it to itself.
int16_t data_dir_shared();

// 1 when this process started with the data directory to itself (a host,
// or the first of the door processes on it): lists that every start
// renews, such as IGMLIST.DAT, are renewed then. 0 for a door process that
// joined doors already running, which find those lists made and leave them.
int16_t first_start();

// The input line that the current input routine call carries ("" for a hot
// key, a status injection or an entry from the main menu).
const char* input_text();

// ------------------------------------------------------------------- files

// Names are DOS-style and relative to the data directory: `\` and `/`
// separate components, each matched without regard to case; a new file keeps
// the case it was given. Absolute names, drive letters, empty, "." or ".."
// components and NULs name no file: opening one fails.
struct FileHandle;
using File = FileHandle*;

// fopen modes; nullptr on failure. Text and appending handles open regular
// files only. A binary handle that reads and writes in place ("rb", "r+b",
// "wb", "w+b") may open a directory or a FIFO, as fopen would; its every
// read and write then fails, and nothing waits.
File file_open(const char* name, const char* mode);
// Why the last file_open that failed did not open its file, as text for the
// operator ("Permission denied", "not a regular file", ...); "" when the
// file does not exist (or the name names none). It stays until the next
// file_open fails.
const char* file_open_error();
char* file_read_line(char* buffer, int size, File file);  // fgets: nullptr at end of file
std::size_t file_read(void* buffer, std::size_t size, std::size_t count, File file);
std::size_t file_write(const void* buffer, std::size_t size, std::size_t count, File file);
int file_seek(File file, int32_t offset);  // from the start; 0 on success
int file_close(File file);
int delete_file(const char* name);  // 0 when the file was removed
int remove_file(const char* name);  // the same

// -------------------------------------------------------------- text routines

char* text_copy(char* destination, const char* source);
char* text_append(char* destination, const char* source);
char* text_append_n(char* destination, const char* source, std::size_t n);
std::size_t text_length(const char* text);
const char* text_find(const char* text, const char* needle);  // nullptr when absent
char* text_fold_case(char* text);                             // to lower case, in place
char* copy_bounded(char* destination, const char* source, std::size_t size);
int same_text(const char* a, const char* b);  // nonzero when equal
int32_t text_to_long(const char* text);       // leading decimal digits
int char_lower(int c);
int char_upper(int c);

// ------------------------------------------------------------ time, random

int32_t time_now();                // seconds since the epoch, low 32 bits
// Seeds random_word; the host mixes a value of its own, unpredictable and
// drawn once for each runtime, into the seed.
void seed_random(uint16_t seed);
int16_t random_word();             // 0..32767

}  // namespace host
