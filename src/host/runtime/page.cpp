// Paging the operator from the main menu: one line of text, shown on the
// console and kept with the channel for `who`, at most one page a minute
// for each user-id (however many times it logs on again).
#include <fmt/format.h>

#include <cstring>

#include "host/control/notice.h"
#include "host/runtime/runtime_impl.h"
#include "text/ascii.h"

namespace host {

namespace {

std::string userid_key(const Channel& c) {
  return obrix::folded(
      std::string_view(c.account.userid, strnlen(c.account.userid, sizeof(c.account.userid))));
}

}  // namespace

void Runtime::Impl::begin_page(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  const int64_t now = clock.now();
  const auto last = last_pages.find(userid_key(c));
  if (last != last_pages.end() && now - last->second < kPageSpacingSeconds) {
    c.output += texts.format(HostText::kPageTooSoon, kPageSpacingSeconds - (now - last->second));
    c.output += texts.text(HostText::kMenuPrompt);
    return;
  }
  c.prompt = HostPrompt::kPage;
  c.echo = Echo::kOn;
  c.output += texts.text(HostText::kAskPage);
}

void Runtime::Impl::page_line(int ch, std::string_view line) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  const std::string_view text = obrix::trim(line);
  if (text.empty()) return return_to_menu(ch);
  const int64_t now = clock.now();
  // Forgotten once they no longer hold anyone back.
  std::erase_if(last_pages,
                [&](const auto& page) { return now - page.second >= kPageSpacingSeconds; });
  last_pages[userid_key(c)] = now;
  c.page = std::string(text.substr(0, kPageMax));
  c.paged_at = now;
  const std::string_view userid(c.account.userid,
                                strnlen(c.account.userid, sizeof(c.account.userid)));
  // Printable ASCII only, as the operator's broadcasts are: a byte past it
  // may be a terminal control of its own.
  console->line(fmt::format("channel {}: {} pages the operator: {}", ch, userid,
                            control::plain_text(c.page)));
  c.output += texts.text(HostText::kPaged);
  return_to_menu(ch);
}

}  // namespace host
