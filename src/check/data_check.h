// The operator's check of a data directory: everything start-up reads,
// read the way start-up reads it, and what start-up lets pass but a player
// would meet: messages a module shows that its catalogue lacks, texts whose
// conversions do not fit the values the module passes or whose lines are
// wider than 79 columns, account lines that cannot be used, a player file
// that is not a whole number of records, IGMLIST.DAT entries that name no
// loaded module, stray hand-over files. Nothing is changed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace check {

// Every problem of data_dir, one line each: "file:line: reason", or
// "file: reason" where no line can be named. Empty when all is well.
// module_dir is where module libraries are looked for first (as for the
// runtime; empty: beside the running program).
std::vector<std::string> check_data_dir(const std::filesystem::path& data_dir,
                                        const std::filesystem::path& module_dir = {});

// A host that has started runs the same check and prints what it finds on
// its console: what is left once start-up has succeeded is what it lets
// pass.

}  // namespace check
