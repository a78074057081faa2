// The module's frame: registration, start-up, daily cleanup and shutdown.
#pragma once

#include <cstdint>

#include "host/api.h"

extern "C" void _INIT__QELTA();  // NOLINT(bugprone-reserved-identifier): the host looks it up by name

namespace obrix {

// The first line of the module's entry in the game's list of in-game
// modules, IGMLIST.DAT.
inline constexpr const char* kListName = "OBRIX\n";

extern host::ModuleDescriptor descriptor;
extern host::MessageFile message_file;
extern int16_t state_number;

void midnight_cleanup();  // slot 6: deletes the visit log
void module_shutdown();   // slot 8: closes the message file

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
