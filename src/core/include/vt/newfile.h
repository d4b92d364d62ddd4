// New files and folders with the modes they should have.
//
// Modes are applied by the kernel as the file is created (the mode asked
// for, less the process's umask); nothing here reads or changes the umask,
// which is one setting for every thread of the process.
#pragma once

#include <sys/types.h>

#include <string>

#include "vt/status.h"
#include "vt/tempdir.h"

namespace vt {

// A new, empty file beside `target` (same folder, a hidden name made from
// the target's), for writing a replacement that then takes the target's name
// with rename(): created exclusively, never through a link, not inherited by
// programs started later, with `mode` less the umask (0666: what any new
// file of the user gets).  Errors carry errno.
[[nodiscard]] Result<TempFile> create_beside(const std::string& target, mode_t mode = 0666);

// Creates the folder and its missing parents; each folder made here gets
// `mode` less the umask (0700: private to the user).  Folders that exist are
// left as they are.
[[nodiscard]] Outcome make_folders(const std::string& path, mode_t mode = 0700);

// Creates the file, empty, when it does not exist, with `mode` less the
// umask (0600: private to the user); an existing file is left as it is.
// Never through a link.
[[nodiscard]] Outcome create_if_missing(const std::string& path, mode_t mode = 0600);

}  // namespace vt
