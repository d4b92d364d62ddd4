// Where the legacy routines find their files.
//
// The legacy programs name files by drive letter ("C:\hliq.txt",
// "C:BertR.dbf", "D:\synel\comm\sintdata.trn").  Each drive letter maps to
// a folder by the setting "legacy.drive.<letter>" (the letter in lower case,
// e.g. legacy.drive.c = /srv/kel/c); a letter without a setting has no
// folder.  The local tables the routines keep (xtabind, xstr24, reloj, vmes)
// live in the folder of the setting "legacy.folder" (default: the working
// folder).
//
// Files are found whatever their letter case: each part of a path matches
// the entry of that name in either case (an exact match wins), as the file
// system of the legacy programs did.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vt/status.h"

namespace vt {

// The folder of a drive letter (an Error naming the setting when it has none).
Result<std::string> drive_folder(char letter);
// The folder of the legacy local tables.
std::string legacy_folder();

// The path of an existing entry `relative` (parts separated by "/" or "\")
// below `folder`, each part matched whatever its letter case; nullopt when
// there is none.  Parts "." are passed over; a part ".." is refused when the
// path is `confined` below the folder (nullopt), else it goes up a folder.
std::optional<std::string> find_nocase(const std::string& folder, std::string_view relative, bool confined = true);

// A stored path with a drive letter ("C:\x\y.txt", "C:y.dbf"): the existing
// file it names, or nullopt (no folder for the letter, or no such file).
// `shown`, when given, receives the path as the user should see it in a
// message: the mapped path when the letter has a folder, else the stored one.
std::optional<std::string> legacy_file(std::string_view stored, std::string* shown = nullptr);

}  // namespace vt
