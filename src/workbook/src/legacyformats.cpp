// The legacy formats' entry point and the temporary-file-then-rename write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "legacyformats_internal.h"
#include "vt/latin1.h"
#include "vt/newfile.h"

namespace vt::wb {

namespace {

Status write_whole(const std::string& path, const std::string& bytes, std::string* detail) {
  // The file gets the mode a newly created file gets (0666 less the umask).
  auto file = create_beside(path);
  if (!file) {
    if (detail) *detail = path + ": " + file.error().message;
    return Status::IoError;
  }
  const int fd = file->fd;
  const std::string tmp = file->path;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += std::size_t(n);
  }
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
    if (detail) *detail = path + ": " + std::strerror(err);
    return Status::IoError;
  }
  return Status::Ok;
}

}  // namespace

bool legacy_format_from_code(const std::string& code, LegacyFormat* out) {
  std::string c = upper(alltrim(code));
  LegacyFormat f;
  if (c == "XLS") f = LegacyFormat::Xls;
  else if (c == "XL5") f = LegacyFormat::Xl5;
  else if (c == "WK1") f = LegacyFormat::Wk1;
  else if (c == "WKS") f = LegacyFormat::Wks;
  else return false;
  if (out) *out = f;
  return true;
}

Status write_legacy(const Workbook& wb, std::size_t sheet_index, const std::string& path, LegacyFormat format,
                    std::string* detail) {
  if (sheet_index >= wb.sheet_count()) return Status::NoSuchSheet;
  const Worksheet& ws = wb.sheet(sheet_index);
  if (ws.mode() == SheetMode::Streaming) return Status::UnsupportedContent;
  std::string bytes;
  Status s = Status::Ok;
  switch (format) {
    case LegacyFormat::Xls:
    case LegacyFormat::Xl5: {
      bool biff8 = format == LegacyFormat::Xls;
      std::string stream;
      s = legacy::biff_stream(wb, ws, biff8, stream, detail);
      if (s == Status::Ok) bytes = legacy::compound_file(biff8 ? "Workbook" : "Book", stream);
      break;
    }
    case LegacyFormat::Wk1:
    case LegacyFormat::Wks: s = legacy::lotus_file(wb, ws, format == LegacyFormat::Wk1, bytes, detail); break;
  }
  if (s != Status::Ok) return s;
  return write_whole(path, bytes, detail);
}

}  // namespace vt::wb
