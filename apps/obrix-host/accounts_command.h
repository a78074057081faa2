// `obrix-host accounts list|delete ID|password ID`: the operator's account
// tools. delete and password write the accounts file and so refuse while a
// host serves the data directory.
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

}  // namespace obrix
