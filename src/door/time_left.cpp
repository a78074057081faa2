#include "door/time_left.h"

#include <algorithm>

namespace door {
namespace {

constexpr int kMarks[] = {5, 2, 1};  // minutes left, largest first

}  // namespace

TimeLeft::TimeLeft(int minutes, Clock::time_point start)
    : end_(start + std::chrono::minutes(std::max(minutes, 0))) {}

std::optional<int> TimeLeft::warning(Clock::time_point now) {
  if (over(now)) return std::nullopt;
  const auto left = end_ - now;
  int due = 0;  // the smallest mark the time has fallen to
  for (const int mark : kMarks) {
    if (left <= std::chrono::minutes(mark)) due = mark;
  }
  if (due == 0 || (warned_ != 0 && due >= warned_)) return std::nullopt;
  warned_ = due;
  const auto minutes = std::chrono::ceil<std::chrono::minutes>(left).count();
  return static_cast<int>(minutes);
}

}  // namespace door
