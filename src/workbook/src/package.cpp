// The packager: the only code that writes the zip.  Parts are stored in the
// order given, with one fixed timestamp, so the same parts always give the
// same bytes.
//
// Each part is deflated with ISA-L's streaming deflate in chunks of 1 MiB
// compressed in parallel, as pigz does: each chunk starts from the last
// 32 KiB of the chunk before it as its dictionary and ends with a full
// flush, so the chunks join into one deflate stream; the chunks' CRCs are
// combined.  The chunk boundaries depend on the bytes only, never on the
// number of threads, so the output is the same on every run (ISA-L picks
// its code for the processor, so another processor may make other, equally
// valid, bytes).  A part is read piece by piece (its spool files included)
// and never held whole: memory stays bounded by the chunks in flight.
//
// The archive goes to a temporary file beside the target, renamed over it
// only when complete; a failure leaves the target as it was.
#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "parts.h"

namespace vt::wb::detail {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;
constexpr std::size_t kDict = std::size_t{32} * 1024;
// DOS date and time of 1980-01-01 00:00:00, the earliest the format holds.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t kDosTime = 0;

void put16(std::string& b, std::uint16_t v) {
  b += char(v & 0xFF);
  b += char(v >> 8);
}
void put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}
void put64(std::string& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b += char((v >> (8 * i)) & 0xFF);
}

// Reads a part's pieces one after the other.
class PieceReader {
 public:
  explicit PieceReader(const std::vector<Piece>& p) : pieces_(p) {}
  ~PieceReader() {
    if (f_) std::fclose(f_);
  }
  // Fills up to n bytes; fewer only at the end.  False on a read error.
  bool read(std::string& out, std::size_t n) {
    out.clear();
    while (out.size() < n && cur_ < pieces_.size()) {
      const Piece& p = pieces_[cur_];
      if (p.file.empty()) {
        const std::size_t k = std::min(n - out.size(), p.bytes.size() - off_);
        out.append(p.bytes, off_, k);
        off_ += k;
        if (off_ >= p.bytes.size()) next();
      } else {
        if (!f_ && !(f_ = std::fopen(p.file.c_str(), "rb"))) return false;
        const std::size_t have = out.size();
        out.resize(n);
        const std::size_t got = std::fread(out.data() + have, 1, n - have, f_);
        out.resize(have + got);
        if (got == 0) {
          if (std::ferror(f_)) return false;
          next();
        }
      }
    }
    return true;
  }

 private:
  void next() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
    ++cur_;
    off_ = 0;
  }
  const std::vector<Piece>& pieces_;
  std::size_t cur_ = 0, off_ = 0;
  std::FILE* f_ = nullptr;
};

struct Compressed {
  std::string bytes;
  std::uint32_t crc = 0;
  bool ok = true;
};

// One chunk as a piece of a deflate stream: the dictionary's bytes may be
// referred to, the output ends on a byte boundary (full flush), or with the
// final block when `last`.
Compressed deflate_chunk(const std::string& in, const std::string& dict, bool last, int level) {
  Compressed c;
  c.crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(in.data()), in.size());
  isal_zstream s;
  isal_deflate_init(&s);
  std::string level_buf;
  s.level = std::uint32_t(level);
  if (level >= 1) {
    level_buf.resize(level == 1 ? ISAL_DEF_LVL1_DEFAULT : level == 2 ? ISAL_DEF_LVL2_DEFAULT : ISAL_DEF_LVL3_DEFAULT);
    s.level_buf = reinterpret_cast<std::uint8_t*>(level_buf.data());
    s.level_buf_size = std::uint32_t(level_buf.size());
  }
  s.gzip_flag = IGZIP_DEFLATE;
  s.flush = last ? NO_FLUSH : FULL_FLUSH;
  s.end_of_stream = last ? 1 : 0;
  if (!dict.empty() && isal_deflate_set_dict(&s, reinterpret_cast<std::uint8_t*>(const_cast<char*>(dict.data())),
                                             std::uint32_t(dict.size())) != COMP_OK) {
    c.ok = false;
    return c;
  }
  s.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
  s.avail_in = std::uint32_t(in.size());
  c.bytes.resize(in.size() + in.size() / 8 + 4096);
  std::size_t done = 0;
  while (true) {
    s.next_out = reinterpret_cast<std::uint8_t*>(c.bytes.data() + done);
    s.avail_out = std::uint32_t(c.bytes.size() - done);
    if (isal_deflate(&s) != COMP_OK) {
      c.ok = false;
      return c;
    }
    done = c.bytes.size() - s.avail_out;
    const bool finished = last ? s.internal_state.state == ZSTATE_END : (s.avail_in == 0 && s.avail_out > 0);
    if (finished) break;
    c.bytes.resize(c.bytes.size() * 2);
  }
  c.bytes.resize(done);
  return c;
}

struct Entry {
  std::string name;
  std::uint64_t offset = 0;  // of the local header
  std::uint32_t crc = 0;
  std::uint64_t csize = 0, usize = 0;
  bool zip64 = false;
};

class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  bool write(const std::string& b) {
    std::size_t off = 0;
    while (off < b.size()) {
      const ssize_t n = ::write(fd_, b.data() + off, b.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += std::size_t(n);
    }
    pos_ += b.size();
    return true;
  }
  bool pwrite(const std::string& b, std::uint64_t at) {
    return ::pwrite(fd_, b.data(), b.size(), off_t(at)) == ssize_t(b.size());
  }
  std::uint64_t pos() const { return pos_; }

 private:
  int fd_;
  std::uint64_t pos_ = 0;
};

std::string local_header(const Entry& e) {
  std::string h;
  put32(h, 0x04034b50);
  put16(h, e.zip64 ? 45 : 20);
  put16(h, 0x0800);  // UTF-8 names
  put16(h, 8);       // deflate
  put16(h, kDosTime);
  put16(h, kDosDate);
  put32(h, e.crc);
  put32(h, e.zip64 ? 0xFFFFFFFFu : std::uint32_t(e.csize));
  put32(h, e.zip64 ? 0xFFFFFFFFu : std::uint32_t(e.usize));
  put16(h, std::uint16_t(e.name.size()));
  put16(h, e.zip64 ? 20 : 0);
  h += e.name;
  if (e.zip64) {
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, e.usize);
    put64(h, e.csize);
  }
  return h;
}

std::uint64_t part_size(const Part& p, bool* ok) {
  std::uint64_t n = 0;
  for (const Piece& pc : p.pieces) {
    if (pc.file.empty()) {
      n += pc.bytes.size();
    } else {
      struct stat st {};
      if (::stat(pc.file.c_str(), &st) != 0) *ok = false;
      else n += std::uint64_t(st.st_size);
    }
  }
  return n;
}

// Deflates one part into the archive after its local header.
Status write_part(Out& out, const Part& p, int level, unsigned threads, Entry& e, std::string* detail) {
  bool ok = true;
  e.usize = part_size(p, &ok);
  if (!ok) {
    if (detail) *detail = "spool file missing for " + p.name;
    return Status::TempFileError;
  }
  e.zip64 = e.usize >= 0xF0000000ull;
  e.offset = out.pos();
  if (!out.write(local_header(e))) return Status::IoError;
  PieceReader rd(p.pieces);
  std::uint64_t read = 0;
  std::string prev_tail;  // the dictionary of the next chunk
  std::uint32_t crc = 0;
  std::uint64_t csize = 0;
  bool first_chunk = true;
  while (first_chunk || read < e.usize) {
    // A batch of chunks, compressed in parallel, written in order.
    std::vector<std::string> in;
    std::vector<std::string> dicts;
    for (unsigned k = 0; k < threads && (first_chunk || read < e.usize); ++k) {
      std::string chunk;
      if (!rd.read(chunk, kChunk)) {
        if (detail) *detail = "reading " + p.name;
        return Status::TempFileError;
      }
      read += chunk.size();
      dicts.push_back(prev_tail);
      if (chunk.size() >= kDict) {
        prev_tail.assign(chunk, chunk.size() - kDict, kDict);
      } else {
        prev_tail += chunk;
        if (prev_tail.size() > kDict) prev_tail.erase(0, prev_tail.size() - kDict);
      }
      in.push_back(std::move(chunk));
      first_chunk = false;
    }
    const bool ends_here = read >= e.usize;
    std::vector<std::future<Compressed>> jobs;
    for (std::size_t k = 0; k < in.size(); ++k) {
      const bool last = ends_here && k + 1 == in.size();
      jobs.push_back(std::async(in.size() > 1 ? std::launch::async : std::launch::deferred, deflate_chunk,
                                std::cref(in[k]), std::cref(dicts[k]), last, level));
    }
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      Compressed c = jobs[k].get();
      if (!c.ok) {
        if (detail) *detail = "deflate of " + p.name;
        return Status::ZipError;
      }
      crc = std::uint32_t(crc32_combine(crc, c.crc, z_off_t(in[k].size())));
      csize += c.bytes.size();
      if (!out.write(c.bytes)) return Status::IoError;
    }
  }
  e.crc = crc;
  e.csize = csize;
  if (!e.zip64 && csize >= 0xFFFFFFFFull) {
    if (detail) *detail = p.name + " does not fit the zip format without its 64-bit extension";
    return Status::LimitExceeded;
  }
  // The sizes and the CRC, now known, into the local header.
  return out.pwrite(local_header(e), e.offset) ? Status::Ok : Status::IoError;
}

Status write_directory(Out& out, const std::vector<Entry>& entries) {
  std::string cd;
  const std::uint64_t cd_start = out.pos();
  for (const Entry& e : entries) {
    const bool z64 = e.zip64 || e.offset >= 0xFFFFFFFFull;
    put32(cd, 0x02014b50);
    put16(cd, (3 << 8) | 45);  // made by Unix, version 4.5
    put16(cd, z64 ? 45 : 20);
    put16(cd, 0x0800);
    put16(cd, 8);
    put16(cd, kDosTime);
    put16(cd, kDosDate);
    put32(cd, e.crc);
    put32(cd, z64 ? 0xFFFFFFFFu : std::uint32_t(e.csize));
    put32(cd, z64 ? 0xFFFFFFFFu : std::uint32_t(e.usize));
    put16(cd, std::uint16_t(e.name.size()));
    put16(cd, z64 ? 28 : 0);
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    put32(cd, 0100644u << 16);
    put32(cd, z64 ? 0xFFFFFFFFu : std::uint32_t(e.offset));
    cd += e.name;
    if (z64) {
      put16(cd, 0x0001);
      put16(cd, 24);
      put64(cd, e.usize);
      put64(cd, e.csize);
      put64(cd, e.offset);
    }
  }
  const std::uint64_t cd_size = cd.size();
  const bool z64 = cd_start >= 0xFFFFFFFFull || entries.size() >= 0xFFFF;
  if (z64) {
    const std::uint64_t z64_at = cd_start + cd_size;
    put32(cd, 0x06064b50);
    put64(cd, 44);
    put16(cd, 45);
    put16(cd, 45);
    put32(cd, 0);
    put32(cd, 0);
    put64(cd, entries.size());
    put64(cd, entries.size());
    put64(cd, cd_size);
    put64(cd, cd_start);
    put32(cd, 0x07064b50);
    put32(cd, 0);
    put64(cd, z64_at);
    put32(cd, 1);
  }
  put32(cd, 0x06054b50);
  put16(cd, 0);
  put16(cd, 0);
  put16(cd, z64 ? 0xFFFF : std::uint16_t(entries.size()));
  put16(cd, z64 ? 0xFFFF : std::uint16_t(entries.size()));
  put32(cd, z64 ? 0xFFFFFFFFu : std::uint32_t(cd_size));
  put32(cd, z64 ? 0xFFFFFFFFu : std::uint32_t(cd_start));
  put16(cd, 0);
  return out.write(cd) ? Status::Ok : Status::IoError;
}

}  // namespace

Status write_package(const std::vector<Part>& parts, const std::string& path, int level, std::string* detail) {
  // zlib's levels 1..9 onto igzip's 1..3 (0 stays 0, the fastest).
  const int isal_level = level <= 0 ? 0 : level <= 2 ? 1 : level <= 6 ? 2 : 3;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  const std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  std::string tmpl = dir + "/.vtxlsx-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    if (detail) *detail = "cannot create " + path + ": " + std::strerror(errno);
    return Status::IoError;
  }
  const std::string tmp = tmpl;
  auto fail = [&](Status s) {
    ::close(fd);
    ::unlink(tmp.c_str());
    if (detail && detail->empty()) *detail = "writing " + path;
    return s;
  };
  {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      (void)::fchmod(fd, st.st_mode & 07777);
    } else {
      const mode_t um = ::umask(0);
      ::umask(um);
      (void)::fchmod(fd, 0666 & ~um);
    }
  }
  Out out(fd);
  std::vector<Entry> entries;
  for (const Part& p : parts) {
    Entry e;
    e.name = p.name;
    if (Status s = write_part(out, p, isal_level, threads, e, detail); s != Status::Ok) return fail(s);
    entries.push_back(std::move(e));
  }
  if (Status s = write_directory(out, entries); s != Status::Ok) return fail(s);
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return Status::IoError;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    if (detail) *detail = "cannot create " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return Status::IoError;
  }
  return Status::Ok;
}

}  // namespace vt::wb::detail
