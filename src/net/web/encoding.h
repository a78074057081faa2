// How a page file is sent to a browser: compressed when the browser takes
// gzip, and not at all when the copy it holds is still the one served
// (its If-None-Match names the file's entity tag). No network here.
#pragma once

#include <string_view>

namespace net::web {

// True when an Accept-Encoding field's value lets the answer be gzip:
// "gzip" (or "x-gzip"), or else "*", listed with a weight other than zero.
// A weight that is no number counts as zero: the plain file is never
// wrong.
bool accepts_gzip(std::string_view accept_encoding);

// True when an If-None-Match field's value names `etag` (quoted, as the
// ETag field sends it) or is "*". Tags compare weakly: a W/ before one is
// left aside. A list that stops being entity tags matches nothing after
// that point.
bool names_etag(std::string_view if_none_match, std::string_view etag);

}  // namespace net::web
