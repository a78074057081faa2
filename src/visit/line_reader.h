// Reading the module's text files line by line.
#pragma once

#include "host/api.h"

namespace obrix {

// Reads the next line of file into buffer: at most size-1 characters, the
// line feed kept, terminated. A line too long for the buffer is read to its
// end and the rest dropped, so every call starts at the beginning of a
// line. A zero byte inside a line does not end it. Returns false at the end
// of the file.
bool read_line(char* buffer, int size, host::File file);

}  // namespace obrix
