// The packager: the only code that touches the zip.  Parts are stored in
// the order given, deflated, with one fixed timestamp, so the same parts
// always give the same bytes.  libzip writes the archive to a temporary
// file beside the target and renames it only when it is complete.
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "parts.h"

namespace vt::wb::detail {

namespace {

std::time_t fixed_mtime() {
  std::tm tm{};
  tm.tm_year = 80;  // 1980-01-01 00:00:00 local time, the earliest DOS time
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A zip source reading a part's pieces one after the other.
struct PieceSource {
  const std::vector<Piece>* pieces;
  std::uint64_t total = 0;
  std::size_t cur = 0;
  std::size_t off = 0;
  std::FILE* f = nullptr;
  zip_error_t err;
  std::time_t mtime;
};

zip_int64_t piece_cb(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<PieceSource*>(ud);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->cur = 0;
      s->off = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t done = 0;
      auto* out = static_cast<char*>(data);
      while (done < len && s->cur < s->pieces->size()) {
        const Piece& p = (*s->pieces)[s->cur];
        if (p.file.empty()) {
          std::size_t n = std::min<std::size_t>(len - done, p.bytes.size() - s->off);
          std::memcpy(out + done, p.bytes.data() + s->off, n);
          done += n;
          s->off += n;
          if (s->off >= p.bytes.size()) {
            ++s->cur;
            s->off = 0;
          }
        } else {
          if (!s->f) {
            s->f = std::fopen(p.file.c_str(), "rb");
            if (!s->f) {
              zip_error_set(&s->err, ZIP_ER_OPEN, errno);
              return -1;
            }
          }
          std::size_t n = std::fread(out + done, 1, len - done, s->f);
          if (n == 0) {
            if (std::ferror(s->f)) {
              zip_error_set(&s->err, ZIP_ER_READ, errno);
              return -1;
            }
            std::fclose(s->f);
            s->f = nullptr;
            ++s->cur;
          }
          done += n;
        }
      }
      return zip_int64_t(done);
    }
    case ZIP_SOURCE_CLOSE:
      if (s->f) {
        std::fclose(s->f);
        s->f = nullptr;
      }
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->total;
      st->mtime = s->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->err, data, len);
    case ZIP_SOURCE_FREE:
      if (s->f) std::fclose(s->f);
      zip_error_fini(&s->err);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&s->err, ZIP_ER_INVAL, 0); return -1;
  }
}

void set_detail(std::string* d, const std::string& what, zip_error_t* e) {
  if (d) *d = what + ": " + (e ? zip_error_strerror(e) : "");
}

}  // namespace

Status write_package(const std::vector<Part>& parts, const std::string& path, int level, std::string* detail) {
  const std::time_t mtime = fixed_mtime();
  int zerr = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    set_detail(detail, "cannot create " + path, &e);
    zip_error_fini(&e);
    return Status::IoError;
  }
  for (const Part& p : parts) {
    auto* ps = new PieceSource{&p.pieces, 0, 0, 0, nullptr, {}, mtime};
    zip_error_init(&ps->err);
    for (const Piece& pc : p.pieces) {
      if (pc.file.empty()) {
        ps->total += pc.bytes.size();
      } else {
        struct stat st {};
        if (::stat(pc.file.c_str(), &st) != 0) {
          if (detail) *detail = "spool file missing: " + pc.file;
          zip_error_fini(&ps->err);
          delete ps;
          zip_discard(za);
          return Status::TempFileError;
        }
        ps->total += std::uint64_t(st.st_size);
      }
    }
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_function_create(piece_cb, ps, &e);
    if (!src) {
      zip_error_fini(&ps->err);
      delete ps;
      set_detail(detail, "zip source", &e);
      zip_error_fini(&e);
      zip_discard(za);
      return Status::ZipError;
    }
    zip_error_fini(&e);
    zip_int64_t idx = zip_file_add(za, p.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      set_detail(detail, "add " + p.name, zip_get_error(za));
      zip_discard(za);
      return Status::ZipError;
    }
    if (zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(level)) != 0 ||
        zip_file_set_mtime(za, zip_uint64_t(idx), mtime, 0) != 0) {
      set_detail(detail, "settings of " + p.name, zip_get_error(za));
      zip_discard(za);
      return Status::ZipError;
    }
  }
  if (zip_close(za) != 0) {
    set_detail(detail, "writing " + path, zip_get_error(za));
    zip_discard(za);
    return Status::IoError;
  }
  return Status::Ok;
}

}  // namespace vt::wb::detail
