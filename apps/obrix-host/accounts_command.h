// `obrix-host accounts list|delete ID|password ID|edit`: the operator's
// account tools. delete and password go through a serving host; edit
// refuses while one serves the data directory.
#pragma once

#include <filesystem>
#include <string>

namespace obrix {

int accounts_list(const std::filesystem::path& data_dir);
// Removes the account; its user-id stays taken, so no later account owns
// its character.
int accounts_delete(const std::filesystem::path& data_dir, const std::string& userid);
// A new password, typed twice without echo on a terminal, or one line of
// standard input otherwise.
int accounts_password(const std::filesystem::path& data_dir, const std::string& userid);
// Opens $VISUAL (or $EDITOR, or vi) on a private copy of the accounts file
// under the data directory's lock, checks the edited copy line by line and
// puts it in place with the one atomic replace; a bad edit names its first
// faulty line and leaves the file as it was. Refused while a host serves.
int accounts_edit(const std::filesystem::path& data_dir);

}  // namespace obrix
