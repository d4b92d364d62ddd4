/*
 * Converts XML text between Latin-1 and UTF-8, and saves a UTF-8 document by writing a new file
 * beside the target and renaming it into place.
 */
#include "vt/xml/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vt/latin1.h"
#include "vt/newfile.h"

namespace vt::xml {

Utf8Xml XmlText::utf8() const { return Utf8Xml(latin1_to_utf8(text_)); }

// The check here lets callers refuse bad bytes before a Utf8Xml is made from them.
std::optional<Utf8Xml> Utf8Xml::from_utf8(std::string bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return Utf8Xml(std::move(bytes));
}

XmlText Utf8Xml::to_text() const { return XmlText(utf8_to_latin1_lossy(bytes_)); }

// Until the rename, the old file at the path stays as it was; on failure the new file is removed.
Outcome save_xml_file(const std::string& path, const Utf8Xml& doc) {
  auto file = create_beside(path);
  if (!file) return Error{kErrSaveOpen, "Cannot create a file beside '" + path + "': " + file.error().message};
  const int fd = file->fd;
  const std::string tmp = file->path;
  const char* p = doc.bytes().data();
  std::size_t left = doc.bytes().size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Saved at once, since the close and unlink below may change errno.
  int err = errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Error{kErrSaveWrite, "Cannot write '" + path + "': " + std::strerror(err)};
  }
  return Outcome::success();
}

}  // namespace vt::xml
