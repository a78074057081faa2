// What every folder of the module shares: the module's descriptor, its
// message file and state number (filled in by module/init.cpp at start-up),
// the small file helpers and the draw. Kept here, below activities and the
// module's frame, so that the folders that use them include nothing above
// themselves.
#pragma once

#include <cstdint>

#include "host/api.h"

namespace obrix {

// The slots and the name are set by _INIT__QELTA before the module is added.
extern host::ModuleDescriptor descriptor;
extern host::MessageFile message_file;
extern int16_t state_number;

// 1 when the file can be opened for binary reading, else 0.
int16_t file_exists(const char* path);
// Adds text at the end of the file in one write, creating the file when
// missing; nothing for an empty text. nullptr when the whole text was
// stored, else why not, as text for the operator (valid until the next
// file operation).
const char* append_to_file(const char* text, const char* path);

// A draw of 0..n from the host's generator: (random_word() * n) / 32767.
int16_t roll(int16_t n);

}  // namespace obrix
