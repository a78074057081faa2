// Huge pages for the password hashes' memory (hash_pages.cpp): what the
// console says of them at start-up.
#pragma once

#include <string>

namespace obrix {

// ", hash memory on huge pages" while transparent huge pages are on
// ("always" or "madvise"); otherwise why the hashes run on normal pages.
std::string hash_pages_note();

}  // namespace obrix
