// The host's own texts: the shipped catalogue (embedded from data/defaults),
// replaced by the data directory's host.mcv where there is one.
#include "host/catalogue/host_texts.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "host/catalogue/format.h"
#include "host/catalogue/shipped.h"
#include "host/files/data_files.h"
#include "host/files/file_names.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The values letters stand in the order the values are passed: "ds" for kMenuModule is the integer
// key, then the name. A row's place is not its message number, since the numbers start at 1 and
// have gaps: kChangeHeading, number 30, is at index 25. So find a row by its id, not by index.
constexpr HostTextEntry kEntries[] = {
    {HostText::kWelcome, "", 0},
    {HostText::kAskUserid, "", 30},
    {HostText::kAskPassword, "", 64},  // masked: one '*' a character
    {HostText::kWrong, "", 0},
    {HostText::kAskNewUserid, "", 30},
    {HostText::kBadUserid, "", 0},
    {HostText::kTaken, "", 0},
    {HostText::kAskNewPassword, "", 64},
    {HostText::kBadPassword, "", 0},
    {HostText::kAskAgain, "", 64},
    {HostText::kDiffer, "", 0},
    {HostText::kNotSaved, "", 0},
    {HostText::kHeld, "", 0},
    {HostText::kTooLate, "", 0},
    {HostText::kNoMoreSignups, "", 0},
    {HostText::kTooManyAttempts, "", 0},
    {HostText::kAlreadyLoggedOn, "", 0},
    {HostText::kSignupMinutes, "d", 0},
    {HostText::kSignupMinute, "", 0},
    {HostText::kMenuHeading, "", 0},
    {HostText::kMenuModule, "ds", 0},
    {HostText::kMenuOwnLines, "", 0},
    {HostText::kMenuPrompt, "", 1},
    {HostText::kGoodbye, "s", 0},
    {HostText::kBoardName, "", 0},
    {HostText::kChangeHeading, "", 0},
    {HostText::kAskOldPassword, "", 64},
    {HostText::kAskChangedPassword, "", 64},
    {HostText::kAskChangedAgain, "", 64},
    {HostText::kWrongOld, "", 0},
    {HostText::kChanged, "", 0},
    {HostText::kNotChanged, "", 0},
    {HostText::kNothingChanged, "", 0},
    {HostText::kNoPassword, "", 0},
    {HostText::kAskPage, "", 79},
    {HostText::kPaged, "", 0},
    {HostText::kPageTooSoon, "d", 0},
    {HostText::kIdleWarning, "d", 0},
    {HostText::kIdleGoodbye, "", 0},
    {HostText::kHostFull, "", 0},
    {HostText::kTooManyFromAddress, "", 0},
    {HostText::kShuttingDown, "", 0},
    {HostText::kTooManyLoggingOn, "", 0},
    {HostText::kDoorMinutesLeft, "d", 0},
    {HostText::kDoorMinuteLeft, "", 0},
    {HostText::kDoorTimeUp, "", 0},
};

// Gives the key a message has in Catalogue::messages, e.g. 42 for kPageTooSoon.
int number_of(HostText id) {
  return static_cast<int>(id);
}

// The shipped host.mcv: the host always has one.
const Catalogue& shipped() {
  const Catalogue* catalogue = shipped_catalogue(kHostCatalogueFile);
  // A missing embedded file is a fault of the build, not of the operator's data, so it throws
  // instead of returning a Status.
  if (catalogue == nullptr)
    throw std::logic_error(std::string("the shipped ") + kHostCatalogueFile + " is not embedded");
  return *catalogue;
}

}  // namespace

std::span<const HostTextEntry> host_text_entries() {
  return kEntries;
}

// Starts with a copy of the shipped catalogue, so text() has messages to show before load() is
// called. The console is kept by reference and must outlive this object.
HostTexts::HostTexts(Console& console) : console_(console), catalogue_(shipped()) {}

Status HostTexts::load(const fs::path& data_dir) {
  const auto path = map_file_name(data_dir, kHostCatalogueFile);
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) {
    console_.line(fmt::format("{}: not in {}; the host's own texts are the shipped ones",
                              kHostCatalogueFile, data_dir.string()));
    // Set again, not just left, so that texts from an earlier load() do not linger once the file
    // is gone.
    catalogue_ = shipped();
    return Status::success();
  }
  auto loaded = load_catalogue(*path, kHostCatalogueFile);
  // Returns before catalogue_ is touched: after a failed load the former texts are still in place.
  if (auto* error = loaded.error()) return Status::error(std::move(*error));
  Catalogue catalogue = std::move(loaded).value();
  // The gaps are filled in the local catalogue before it replaces catalogue_, so text() does not
  // meet a half-filled one.
  fill_from_shipped(catalogue, console_);
  catalogue_ = std::move(catalogue);
  return Status::success();
}

std::string HostTexts::text(HostText id, std::span<const FormatValue> values) const {
  const auto found = catalogue_.messages.find(number_of(id));
  if (found == catalogue_.messages.end()) return {};  // every entry is filled in by load()
  std::string problem;
  std::string out = format_values(found->second, values, &problem);
  // A problem does not hold back the message: `out` is still returned, with the misfitting
  // conversion standing as its own text. The message number in the report tells the operator which
  // entry of the file to correct.
  if (!problem.empty())
    console_.report_once(
        fmt::format("{}: message {}: {}", kHostCatalogueFile, number_of(id), problem));
  return out;
}

}  // namespace host
