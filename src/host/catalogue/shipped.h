// The shipped catalogues: the message catalogues of data/defaults, embedded
// in the host. A catalogue in the data directory that lacks a message they
// hold (an operator's own, written before that message existed) shows the
// shipped text for it, so no message the host or a module shows is blank.
#pragma once

#include <string_view>

#include "host/catalogue/catalogue.h"
#include "host/util/console.h"

namespace host {

// The shipped catalogue of that file name (letters matched without regard to
// case), parsed once; nullptr when none is shipped under the name.
const Catalogue* shipped_catalogue(std::string_view file_name);

// Gives `catalogue` the shipped text of each message that the shipped
// catalogue of its file name holds and it lacks, and names each such message
// once on the console. Options are left as they are.
void fill_from_shipped(Catalogue& catalogue, Console& console);

}  // namespace host
