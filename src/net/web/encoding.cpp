/*
 * Decides from two request header values whether a reply may be sent gzipped and whether the
 * client already holds the current entity tag. Both functions walk a comma-separated list by
 * shrinking a view from the front, so nothing is copied or allocated and no state outlives a call.
 * Malformed input leads to the plain answer: no gzip, no match.
 */
#include "net/web/encoding.h"

#include "text/ascii.h"

namespace net::web {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (obrix::ascii_lower(a[i]) != obrix::ascii_lower(b[i])) return false;
  }
  return true;
}

// The weight of one list element's parameters ("; q=0.5"): 1 without one,
// 0 for a zero or a weight that is no number.
bool weighs_nothing(std::string_view params) {
  while (!params.empty()) {
    const std::size_t semicolon = params.find(';');
    const std::string_view param = trimmed(params.substr(0, semicolon));
    // Moved on before the name is checked, so that the continue below cannot loop on the same
    // parameter.
    params =
        semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
    const std::size_t equals = param.find('=');
    if (equals == std::string_view::npos || !same_word(trimmed(param.substr(0, equals)), "q"))
      continue;
    const std::string_view q = trimmed(param.substr(equals + 1));
    // qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] )
    if (q.empty() || (q[0] != '0' && q[0] != '1') || q.size() > 5 || (q.size() > 1 && q[1] != '.'))
      return true;
    bool zero = q[0] == '0';
    // Digits start after the point: "0.050" clears zero at its 5, "0.000" leaves it set, and
    // "1.001" is refused as above one.
    for (std::size_t i = 2; i < q.size(); ++i) {
      if (q[i] < '0' || q[i] > '9' || (q[0] == '1' && q[i] != '0')) return true;
      if (q[i] != '0') zero = false;
    }
    return zero;
  }
  return false;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
  int gzip = -1, any = -1;  // unlisted, or whether listed with a weight
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    const std::string_view element = accept_encoding.substr(0, comma);
    accept_encoding =
        comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const std::size_t semicolon = element.find(';');
    const std::string_view coding = trimmed(element.substr(0, semicolon));
    const bool weighed = !weighs_nothing(
        semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1));
    if (same_word(coding, "gzip") || same_word(coding, "x-gzip")) {
      // Of repeated entries, one with a weight wins, whatever the order.
      gzip = gzip == 1 ? 1 : weighed;
    } else if (coding == "*") {
      any = any == 1 ? 1 : weighed;
    }
  }
  // An entry for gzip itself overrides "*": "gzip;q=0, *" gives false. An empty header leaves both
  // at -1, also false.
  return gzip >= 0 ? gzip == 1 : any == 1;
}

bool names_etag(std::string_view if_none_match, std::string_view etag) {
  std::string_view rest = trimmed(if_none_match);
  if (rest == "*") return true;
  while (true) {
    while (!rest.empty() && (is_space(rest.front()) || rest.front() == ',')) rest.remove_prefix(1);
    if (rest.empty()) return false;
    // The weak mark is dropped from the listed tag only, so etag must come with its quotes and
    // without W/ to match.
    if (rest.starts_with("W/")) rest.remove_prefix(2);
    if (rest.empty() || rest.front() != '"') return false;
    // Searching for the closing quote, not a comma, keeps a tag such as "a,b" whole.
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    if (rest.substr(0, close + 1) == etag) return true;
    rest.remove_prefix(close + 1);
  }
}

}  // namespace net::web
