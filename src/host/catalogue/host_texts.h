// The host's own texts (the welcome, the log-on dialog, the main menu, the
// idle and "host is full" words, ...), read from the host catalogue in the
// data directory, host.mcv, in the modules' catalogue format. A data
// directory without one is served with the shipped texts (the file laid in a
// new data directory, embedded in the host); a message the file lacks is
// taken from them too and named once on the console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "host/api.h"
#include "host/catalogue/catalogue.h"
#include "host/util/console.h"
#include "host/util/status.h"

namespace host {

// The widest text value a host message shows: a user-id.
inline constexpr std::size_t kUseridColumns = 30;

// The host's messages by number (the numbers are the catalogue's keys).
enum class HostText : int16_t {
  kWelcome = 1,
  kAskUserid = 2,
  kAskPassword = 3,
  kWrong = 4,
  kAskNewUserid = 5,
  kBadUserid = 6,
  kTaken = 7,
  kAskNewPassword = 8,
  kBadPassword = 9,
  kAskAgain = 10,
  kDiffer = 11,
  kNotSaved = 12,
  kHeld = 13,
  kTooLate = 14,
  kNoMoreSignups = 15,
  kTooManyAttempts = 16,
  kAlreadyLoggedOn = 17,
  // After kNoMoreSignups: when the next sign-up may be made.
  kSignupMinutes = 18,  // %d minutes, more than one
  kSignupMinute = 19,
  kMenuHeading = 20,
  kMenuModule = 21,  // %d the key, %s the module's name
  kMenuOwnLines = 22,
  kMenuPrompt = 23,
  kGoodbye = 24,    // %s the user-id
  kBoardName = 25,  // the web page's title and heading
  kChangeHeading = 30,
  kAskOldPassword = 31,
  kAskChangedPassword = 32,
  kAskChangedAgain = 33,
  kWrongOld = 34,
  kChanged = 35,
  kNotChanged = 36,
  kNothingChanged = 37,
  kNoPassword = 38,
  kAskPage = 40,
  kPaged = 41,
  kPageTooSoon = 42,  // %d seconds to wait
  kIdleWarning = 50,  // %d seconds left
  kIdleGoodbye = 51,
  kHostFull = 52,
  kTooManyFromAddress = 53,
  kShuttingDown = 54,
  kTooManyLoggingOn = 55,
  // A door's caller (another board's): the time the board gives them.
  kDoorMinutesLeft = 60,  // %d minutes left, more than one
  kDoorMinuteLeft = 61,
  kDoorTimeUp = 62,
};

// Each message the host shows: its values, one letter each ('s' a text, 'd'
// an integer), and for a prompt the columns its longest answer takes beside
// it (0: no prompt), for the check.
struct HostTextEntry {
  HostText id;
  const char* values;
  int answer;
};
std::span<const HostTextEntry> host_text_entries();

class HostTexts {
 public:
  // The shipped texts.
  explicit HostTexts(Console& console);

  // Reads host.mcv from the data directory; without one, the shipped texts
  // stay (said once on the console). Returns the catalogue's error (file,
  // line, reason) when it cannot be read or parsed: start-up stops then.
  Status load(const std::filesystem::path& data_dir);

  // The message with its values. A value that does not fit its conversion
  // is shown as the conversion's text and named once on the console.
  std::string text(HostText id, std::span<const FormatValue> values = {}) const;
  template <class... A>
  std::string format(HostText id, const A&... values) const {
    const FormatValue v[sizeof...(A) + 1] = {FormatValue(values)..., FormatValue("")};
    return text(id, std::span<const FormatValue>(v, sizeof...(A)));
  }

 private:
  Console& console_;
  Catalogue catalogue_;
};

}  // namespace host
