// Reading one part of a zip package and writing patched copies, through
// libzip, which copies the entries not replaced without recompressing them.
#include "vt/workbook/zip_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vt::wb {

namespace {

// Reads and writes zip packages so that a target appears under its name only when complete. Both
// writers work on a temporary file in the target's directory and rename it at the end; the
// patching one starts from a copy of the source, made with copy_file, and lets libzip edit that
// copy. On errors the temporary file is removed. Added data is borrowed rather than copied, so the
// caller's strings must stay unchanged until zip_close has run.
Status copy_file(const std::string& from, int to_fd) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::IoError;
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(in);
      return Status::IoError;
    }
    if (n == 0) break;
    ssize_t off = 0;
    // write may accept fewer bytes than asked, so the rest is sent in further rounds. A result of
    // 0 counts as an error, which keeps the loop from spinning.
    while (off < n) {
      ssize_t w = ::write(to_fd, buf + off, std::size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ::close(in);
        return Status::IoError;
      }
      off += w;
    }
  }
  ::close(in);
  return Status::Ok;
}

}  // namespace

// A missing part is no error: the result is Ok with *found false and out left alone. *found
// becomes true only after the whole part has been read, so check it as well as the status.
Status read_zip_part(const std::string& path, const std::string& name, std::string& out, bool* found,
                     std::string* detail) {
  *found = false;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    if (detail) *detail = path;
    // Failures to reach or read the file are I/O errors; anything else means that the file is not
    // a usable zip.
    return err == ZIP_ER_NOENT || err == ZIP_ER_OPEN || err == ZIP_ER_READ ? Status::IoError : Status::NotAWorkbook;
  }
  const zip_int64_t idx = zip_name_locate(z, name.c_str(), ZIP_FL_NOCASE);
  if (idx < 0) {
    zip_discard(z);
    return Status::Ok;
  }
  zip_stat_t st;
  // The size is checked before memory is reserved for it. The limit is 512 << 20, or 536870912
  // bytes, and an entry without a known size is refused the same way.
  if (zip_stat_index(z, zip_uint64_t(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (512u << 20)) {
    zip_discard(z);
    return Status::LimitExceeded;
  }
  zip_file_t* f = zip_fopen_index(z, zip_uint64_t(idx), 0);
  if (!f) {
    zip_discard(z);
    return Status::UnsupportedContent;
  }
  out.assign(std::size_t(st.size), '\0');
  zip_int64_t got = 0;
  // zip_fread may return less than requested. A stop before the stated size is caught after the
  // loop and reported as MalformedPart.
  while (std::uint64_t(got) < st.size) {
    const zip_int64_t n = zip_fread(f, out.data() + got, st.size - zip_uint64_t(got));
    if (n <= 0) break;
    got += n;
  }
  zip_fclose(f);
  zip_discard(z);
  if (std::uint64_t(got) != st.size) return Status::MalformedPart;
  *found = true;
  return Status::Ok;
}

Status write_patched_zip(const std::string& source, const std::string& target,
                         const std::map<std::string, std::string>& replace, const std::set<std::string>& remove,
                         std::string* detail) {
  // A copy of the package beside the target, edited by libzip, renamed
  // over the target when complete.
  const std::string dir = target.find('/') == std::string::npos ? "." : target.substr(0, target.rfind('/'));
  std::string tmpl = dir + "/.vtwb-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    if (detail) *detail = dir + ": " + std::strerror(errno);
    return Status::IoError;
  }
  const std::string tmp = tmpl;
  auto fail = [&](Status s, const std::string& what) {
    if (detail) *detail = what;
    ::unlink(tmp.c_str());
    return s;
  };
  struct stat st {};
  // mkstemp creates the file readable by its owner only, so the mode is set explicitly: that of an
  // existing target, or else the usual default for new files.
  if (::stat(target.c_str(), &st) == 0) {
    (void)::fchmod(fd, st.st_mode & 07777);
  } else {
    // The umask can only be read by setting it, so it is put back at once. With a umask of 022 the
    // file gets mode 0644.
    const mode_t um = ::umask(0);
    ::umask(um);
    (void)::fchmod(fd, 0666 & ~um);
  }
  Status cs = copy_file(source, fd);
  // close comes first in the condition so that it also runs after a failed copy, and because it
  // can report a delayed write error.
  if (::close(fd) != 0 || cs != Status::Ok) return fail(Status::IoError, "copying " + source);
  int err = 0;
  zip_t* z = zip_open(tmp.c_str(), 0, &err);
  if (!z) return fail(Status::IoError, "reopening the copy of " + source);
  for (const std::string& r : remove) {
    zip_int64_t idx = zip_name_locate(z, r.c_str(), ZIP_FL_NOCASE);
    if (idx >= 0) zip_delete(z, zip_uint64_t(idx));
  }
  for (const auto& [name, bytes] : replace) {
    zip_int64_t idx = zip_name_locate(z, name.c_str(), ZIP_FL_NOCASE);
    // A replaced entry keeps its earlier modification time; 0 means there is none to carry over.
    time_t mtime = 0;
    if (idx >= 0) {
      zip_stat_t zs;
      if (zip_stat_index(z, zip_uint64_t(idx), 0, &zs) == 0 && (zs.valid & ZIP_STAT_MTIME)) mtime = zs.mtime;
    }
    // The final 0 tells libzip not to free the buffer. The bytes are read when zip_close runs.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src) {
      zip_discard(z);
      return fail(Status::ZipError, "buffer for " + name);
    }
    zip_int64_t at = idx >= 0 ? (zip_file_replace(z, zip_uint64_t(idx), src, 0) == 0 ? idx : -1)
                              : zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // libzip takes ownership of src only when the call succeeds, so it is freed here on failure.
    // The error text is copied before zip_discard releases the archive.
    if (at < 0) {
      zip_source_free(src);
      std::string e = zip_strerror(z);
      zip_discard(z);
      return fail(Status::ZipError, "replacing " + name + ": " + e);
    }
    (void)zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_DEFLATE, 6);
    if (mtime) (void)zip_file_set_mtime(z, zip_uint64_t(at), mtime, 0);
  }
  // A failed zip_close leaves the archive open, so it still has to be discarded.
  if (zip_close(z) != 0) {
    std::string e = zip_strerror(z);
    zip_discard(z);
    return fail(Status::IoError, "writing " + target + ": " + e);
  }
  // The errno text is built before fail() calls unlink, which could change errno.
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return fail(Status::IoError, target + ": " + std::strerror(errno));
  return Status::Ok;
}

// Entries are added in the order of parts. The result takes its mode from the umask alone, even if
// the target already exists.
Status write_new_zip(const std::string& target, const std::vector<std::pair<std::string, std::string>>& parts,
                     std::string* detail) {
  const std::string dir = target.find('/') == std::string::npos ? "." : target.substr(0, target.rfind('/'));
  std::string tmpl = dir + "/.vtwb-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    if (detail) *detail = dir + ": " + std::strerror(errno);
    return Status::IoError;
  }
  ::close(fd);
  const std::string tmp = tmpl;
  int err = 0;
  // mkstemp has left an empty file under this name, and ZIP_TRUNCATE makes libzip start a new
  // archive whatever the file holds.
  zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    ::unlink(tmp.c_str());
    return Status::IoError;
  }
  for (const auto& [name, bytes] : parts) {
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    // A name given twice makes zip_file_add fail, as no overwrite flag is passed, and the whole
    // write ends with ZipError.
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      zip_discard(z);
      ::unlink(tmp.c_str());
      return Status::ZipError;
    }
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    ::unlink(tmp.c_str());
    return Status::IoError;
  }
  const mode_t um = ::umask(0);
  ::umask(um);
  (void)::chmod(tmp.c_str(), 0666 & ~um);
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    if (detail) *detail = target + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return Status::IoError;
  }
  return Status::Ok;
}

}  // namespace vt::wb
