/*
 * Turns a time into a local calendar day, stores one such day in a small file, and decides from it
 * what the daily event needs. Days stay text throughout: the fixed width and zero padding that
 * local_day() produces and is_day() demands are what let day_due() compare them as strings.
 */
#include "host/util/day_stamp.h"

#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "host/files/data_files.h"
#include "host/util/regular_file.h"
#include "host/util/replace_file.h"

namespace host {
namespace {

bool is_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

std::string local_day(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "0000-00-00";
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

Result<std::optional<std::string>> read_day_stamp(const std::filesystem::path& data_dir) {
  std::string text;
  // A stamp takes 11 bytes, ten for the day and a line feed, so a file over 64 bytes is refused as
  // an error.
  const RegularFileRead read = read_regular_file(data_path(data_dir, kMidnightStamp), text, 64);
  if (!read.ok) {
    if (read.missing) return std::optional<std::string>();
    return Status::error(read.reason);
  }
  // Drops the one line feed that write_day_stamp() adds; anything more left over fails the length
  // check in is_day().
  if (text.ends_with('\n')) text.pop_back();
  if (!is_day(text)) return Status::error("it holds no day (YYYY-MM-DD)");
  return std::optional<std::string>(std::move(text));
}

DayDue day_due(const std::optional<std::string>& last, std::string_view today) {
  if (!last) return DayDue::kFirst;
  // Days as "YYYY-MM-DD" order as their text does.
  if (*last == today) return DayDue::kRan;
  // For example, "2025-02-28" sorts before "2025-03-01", so that stamp gives kMissed.
  return *last < today ? DayDue::kMissed : DayDue::kFuture;
}

int write_day_stamp(const std::filesystem::path& data_dir, std::string_view day) {
  return replace_file(data_path(data_dir, kMidnightStamp), fmt::format("{}\n", day), 0644);
}

}  // namespace host
