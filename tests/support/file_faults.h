// A fault-injecting layer over the host's file operations, installed through
// the services hook for as long as a test has faults set: an open of a file
// whose last name component matches (without regard to case) and whose
// fopen mode starts with the given prefix fails as an unwritable or
// unreadable file's would (EACCES, with the reason "refused by the test's
// fault switch"); every other open goes through to the host's own.
#pragma once

#include <string_view>

namespace host {

// While set, every file_open of a name whose last component equals `name`
// with a mode that starts with `mode_prefix` ("" for every mode) fails.
void fail_opens_for_test(std::string_view name, std::string_view mode_prefix);
// Every fault cleared and the host's own file operations back in place.
void clear_file_faults_for_test();

}  // namespace host
