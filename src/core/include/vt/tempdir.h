// The per-process private temporary folder.  Created on first use under
// $TMPDIR (when it is an absolute path; /tmp otherwise) as "veltrana-<pid>-XXXXXX" with mode 0700, removed with
// its content when the process ends normally (exit or return from main).
// Folders left behind by processes of the same user that no longer run are
// removed when a new one is created.  Files inside are made with O_EXCL and
// O_NOFOLLOW, so no other user can plant a link or pre-create a name.
#pragma once

#include <string>
#include <string_view>

#include "vt/status.h"

namespace vt {

// The folder (absolute path, no trailing "/").  On failure (no writable
// temporary folder) an Error with the reason.
Result<std::string> private_temp_dir();

struct TempFile {
  std::string path;
  int fd = -1;  // open for reading and writing; the caller closes it
};

// Creates a new file in the private folder named <prefix><unique><ext>
// (ext with its dot, or empty), mode 0600, exclusively.
Result<TempFile> create_temp_file(std::string_view prefix = "tmp", std::string_view ext = "");

// Creates a file exclusively at `path` (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600).
Result<TempFile> create_exclusive(const std::string& path);

// Removes the private folder now (also done at exit).  Safe to call twice.
void remove_private_temp_dir();

}  // namespace vt
