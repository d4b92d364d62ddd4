#include "vt/localtable/dbf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "vt/latin1.h"
#include "vt/newfile.h"
#include "vt/numfmt.h"

namespace vt::lt {
namespace {

#include "codepages.inc"

Error bad(std::string m) { return Error{kErrFormat, "table file: " + std::move(m)}; }

std::uint32_t le32(std::string_view s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(std::string_view s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t be32(std::string_view s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
std::uint16_t be16(std::string_view s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

bool known_version(std::uint8_t v) {
  switch (v) {
    case 0x03:
    case 0x83:
    case 0x8B:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0xF5: return true;
    default: return false;
  }
}
bool fox_version(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

// Julian day number of 0001-01-01 minus one: serial + this = Julian day.
constexpr std::int64_t kJulianOffset = 1721425;

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

}  // namespace

// ============================================================================
// Reading

namespace {

// At most `limit` bytes from the start of a regular file; with `whole`, a
// file larger than that is an error instead.
Result<std::string> read_start(const std::string& path, std::size_t limit, bool whole) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{kErrIo, path + ": " + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{kErrIo, path + ": not a regular file"};
  }
  if (whole && static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return Error{kErrIo, path + ": larger than " + std::to_string(limit) + " bytes"};
  }
  // What the file holds now, never beyond the limit (a file that grows
  // while it is read is cut there).
  std::string out;
  out.reserve(std::min<std::size_t>(limit, static_cast<std::size_t>(st.st_size)));
  char buf[65536];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Error{kErrIo, path + ": " + std::strerror(e)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<std::string> read_file_bytes(const std::string& path, std::size_t limit) {
  return read_start(path, limit, true);
}

Result<std::string> read_table_file(const std::string& path, std::size_t limit) {
  // The header says how much of the file is the table: header, records and
  // the end mark.  Nothing beyond that is read.
  auto head = read_start(path, 32, false);
  if (!head) return head.error();
  if (head->size() < 12) return head;
  const std::uint64_t claimed =
      std::uint64_t{le16(*head, 8)} + std::uint64_t{static_cast<std::uint32_t>(le32(*head, 4))} * le16(*head, 10) + 1;
  if (claimed > limit)
    return Error{kErrIo, path + ": the header announces " + std::to_string(claimed) +
                             " bytes, more than the limit of " + std::to_string(limit)};
  return read_start(path, static_cast<std::size_t>(claimed), false);
}

std::string memo_path(const std::string& dbf_path, bool fpt) {
  const std::size_t slash = dbf_path.find_last_of('/');
  const std::size_t dot = dbf_path.find_last_of('.');
  std::string base =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? dbf_path.substr(0, dot) : dbf_path;
  // Keep the case of the table's extension (.DBF -> .DBT).
  const bool upper_ext = dot != std::string::npos && dot + 1 < dbf_path.size() &&
                         std::isupper(static_cast<unsigned char>(dbf_path[dot + 1]));
  return base + (fpt ? (upper_ext ? ".FPT" : ".fpt") : (upper_ext ? ".DBT" : ".dbt"));
}

Result<DbfReader> DbfReader::open(std::string dbf_bytes, std::string memo_bytes) {
  DbfReader r;
  r.dbf_buf_ = std::make_shared<const std::string>(std::move(dbf_bytes));
  r.memo_buf_ = std::make_shared<const std::string>(std::move(memo_bytes));
  r.dbf_ = *r.dbf_buf_;
  r.memo_ = *r.memo_buf_;
  const std::string_view dbf = r.dbf_;
  const std::string_view memo = r.memo_;
  if (dbf.size() < 33) return bad("too short for a header");
  r.version_ = static_cast<std::uint8_t>(dbf[0]);
  if (!known_version(r.version_)) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", r.version_);
    return bad(std::string("unknown table file kind ") + b);
  }
  r.count_ = le32(dbf, 4);
  r.header_len_ = le16(dbf, 8);
  r.record_len_ = le16(dbf, 10);
  r.codepage_ = static_cast<std::uint8_t>(dbf[29]);
  if (r.codepage_ == 0x01) r.table_ = kCp437;
  if (r.codepage_ == 0x02) r.table_ = kCp850;
  r.fpt_ = fox_version(r.version_) || r.version_ == 0xF5;
  if (r.header_len_ < 33 || r.header_len_ > dbf.size()) return bad("header length out of range");
  if (r.record_len_ < 1) return bad("record length 0");
  // Field descriptors up to the 0x0D terminator.
  std::size_t pos = 32;
  std::size_t offset = 1;
  int nullable_bits = 0;
  struct Pending {
    Col col;
    int null_bit = -1;
  };
  std::vector<Pending> pend;
  int nullflags_offset = -1, nullflags_len = 0;
  while (true) {
    if (pos >= r.header_len_) return bad("field list without its end mark");
    if (static_cast<unsigned char>(dbf[pos]) == 0x0D) break;
    if (pos + 32 > r.header_len_) return bad("field list runs past the header");
    std::string_view d = dbf.substr(pos, 32);
    std::string name(d.substr(0, 11));
    name.resize(std::strlen(name.c_str()));
    const char type = upper(d[11]);
    const std::size_t len = static_cast<unsigned char>(d[16]);
    const int dec = static_cast<unsigned char>(d[17]);
    const unsigned flags = static_cast<unsigned char>(d[18]);
    pos += 32;
    if (len == 0) return bad("field " + name + " has length 0");
    if (offset + len > r.record_len_) return bad("field " + name + " runs past the record");
    if (type == '0') {  // the table's null flags, not a field
      nullflags_offset = static_cast<int>(offset);
      nullflags_len = static_cast<int>(len);
      offset += len;
      continue;
    }
    int width = static_cast<int>(len);
    switch (type) {
      case 'C':
      case 'N':
      case 'F':
      case 'D':
      case 'L': break;
      case 'M':
        if (len != 10 && len != 4) return bad("memo field " + name + " of length " + std::to_string(len));
        width = 4;
        break;
      case 'I':
        if (len != 4) return bad("integer field " + name + " of length " + std::to_string(len));
        break;
      case 'Y':
      case 'T':
      case 'B':
        if (len != 8)
          return bad("field " + name + " of type " + std::string(1, type) + " with length " + std::to_string(len));
        break;
      default: return bad("field " + name + " has type '" + std::string(1, type) + "', which local tables do not hold");
    }
    if (type == 'N' || type == 'F') {
      if (dec > 0 && dec > width - 2) return bad("field " + name + " has more decimals than its width allows");
    }
    auto f = make_field(name, type, type == 'C' || type == 'N' || type == 'F' ? width : 0,
                        type == 'N' || type == 'F' || type == 'B' ? dec : 0, (flags & 0x02) != 0);
    if (!f) return bad(f.error().message);
    if (field_index(r.structure_, f->name) >= 0) return bad("field " + f->name + " appears twice");
    Pending p;
    p.col = Col{offset, len, type, dec};
    if (f->nullable) p.null_bit = nullable_bits++;
    r.structure_.push_back(*f);
    pend.push_back(p);
    offset += len;
  }
  if (r.structure_.empty()) return bad("no fields");
  if (offset > r.record_len_) return bad("fields longer than the record");
  if (nullable_bits > 0 && (nullflags_offset < 0 || nullflags_len * 8 < nullable_bits))
    return bad("nullable fields without their null flags");
  for (auto& p : pend) r.cols_.push_back(p.col);
  r.null_bits_.clear();
  for (auto& p : pend) r.null_bits_.push_back(p.null_bit);
  r.nullflags_offset_ = nullflags_offset;
  const std::size_t body = dbf.size() - r.header_len_;
  if (static_cast<std::uint64_t>(r.count_) * r.record_len_ > body) {
    // A count beyond the records present: a cut or damaged file.
    return bad("the header announces " + std::to_string(r.count_) + " records but the file holds " +
               std::to_string(body / r.record_len_));
  }
  bool has_memo = false;
  for (const auto& f : r.structure_) has_memo = has_memo || f.type == 'M';
  if (has_memo && !r.memo_.empty()) {
    if (r.fpt_) {
      if (memo.size() < 512) return bad("memo file too short");
      r.memo_block_ = be16(memo, 6);
      if (r.memo_block_ == 0) return bad("memo file with block size 0");
    } else if (r.version_ == 0x8B) {
      if (memo.size() < 512) return bad("memo file too short");
      r.memo_block_ = le16(memo, 20);
      if (r.memo_block_ == 0) r.memo_block_ = 512;
    } else {
      r.memo_block_ = 512;
    }
  }
  return r;
}

std::string DbfReader::text(std::string_view raw) const {
  std::string s(raw);
  if (table_) {
    for (char& c : s) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u >= 128) {
        const unsigned short cp = table_[u - 128];
        c = cp < 256 ? static_cast<char>(cp) : '?';
      }
    }
  }
  return s;
}

Result<Value> DbfReader::memo_at(std::string_view cell) const {
  std::uint64_t block = 0;
  if (cell.size() == 4) {
    block = le32(cell, 0);
  } else {
    const std::string_view t = trim_view(cell);
    if (t.empty()) return Value(std::string());
    for (char c : t) {
      if (!is_digit(c)) return bad("memo block number '" + std::string(t) + "' is not a number");
      block = block * 10 + static_cast<unsigned>(c - '0');
      if (block > 0xFFFFFFFFu) return bad("memo block number too large");
    }
  }
  if (block == 0) return Value(std::string());
  if (memo_.empty()) return bad("the table has memo values but no memo file");
  const std::uint64_t at = block * memo_block_;
  if (at >= memo_.size()) return bad("memo block " + std::to_string(block) + " lies past the memo file's end");
  std::string_view rest = memo_.substr(static_cast<std::size_t>(at));
  if (fpt_) {
    if (rest.size() < 8) return bad("memo block header cut short");
    const std::uint32_t len = be32(rest, 4);
    if (len > rest.size() - 8) return bad("memo block " + std::to_string(block) + " runs past the memo file's end");
    return Value(text(rest.substr(8, len)));
  }
  if (version_ == 0x8B && rest.size() >= 8 && static_cast<unsigned char>(rest[0]) == 0xFF &&
      static_cast<unsigned char>(rest[1]) == 0xFF && rest[2] == 0x08 && rest[3] == 0x00) {
    const std::uint32_t len = le32(rest, 4);
    if (len < 8 || len - 8 > rest.size() - 8)
      return bad("memo block " + std::to_string(block) + " runs past the memo file's end");
    return Value(text(rest.substr(8, len - 8)));
  }
  // dBASE III: the text ends at the first 0x1A (two of them, normally).
  const std::size_t end = rest.find('\x1A');
  if (end == std::string_view::npos) return bad("memo block " + std::to_string(block) + " has no end mark");
  return Value(text(rest.substr(0, end)));
}

Result<bool> DbfReader::next(std::vector<Value>& values, bool& deleted) {
  if (index_ >= count_) return false;
  const std::size_t at = header_len_ + static_cast<std::size_t>(index_) * record_len_;
  std::string_view rec = dbf_.substr(at, record_len_);
  ++index_;
  const char mark = rec[0];
  if (mark != ' ' && mark != '*') return bad("record " + std::to_string(index_) + " has no valid deleted mark");
  deleted = mark == '*';
  values.assign(structure_.size(), Value());
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    const Col& c = cols_[i];
    const Field& f = structure_[i];
    std::string_view cell = rec.substr(c.offset, c.length);
    if (null_bits_[i] >= 0) {
      const int bit = null_bits_[i];
      const auto byte = static_cast<unsigned char>(
          rec[static_cast<std::size_t>(nullflags_offset_) + static_cast<std::size_t>(bit / 8)]);
      if (byte & (1u << (bit % 8))) {
        values[i] = Value();
        continue;
      }
    }
    const auto where = [&] { return " in field " + f.name + " of record " + std::to_string(index_); };
    Value v;
    switch (c.type) {
      case 'C': v = Value(text(cell)); break;
      case 'N':
      case 'F': {
        const std::string t(trim_view(cell));
        if (t.empty()) {
          v = Value(0.0);
          break;
        }
        char* end = nullptr;
        const double x = std::strtod(t.c_str(), &end);
        if (!end || *end || !std::isfinite(x)) return bad("'" + t + "' is not a number" + where());
        v = Value(x);
        break;
      }
      case 'D': {
        const std::string_view t = trim_view(cell);
        if (t.empty() || t == "00000000") {
          v = Value(Date());
          break;
        }
        int y = 0, m = 0, d = 0;
        if (t.size() != 8 || std::sscanf(std::string(t).c_str(), "%4d%2d%2d", &y, &m, &d) != 3 ||
            !is_valid_ymd(y, m, d))
          return bad("'" + std::string(t) + "' is not a date" + where());
        v = Value(Date::ymd(y, m, d));
        break;
      }
      case 'L': {
        const char b = upper(cell[0]);
        v = Value(b == 'T' || b == 'Y');
        break;
      }
      case 'M': {
        auto m = memo_at(cell);
        if (!m) return m.error();
        v = std::move(*m);
        break;
      }
      case 'I': v = Value(static_cast<double>(static_cast<std::int32_t>(le32(cell, 0)))); break;
      case 'Y': {
        const std::uint64_t u = std::uint64_t(le32(cell, 0)) | std::uint64_t(le32(cell, 4)) << 32;
        v = Value(static_cast<double>(static_cast<std::int64_t>(u)) / 10000.0);
        break;
      }
      case 'B': {
        const std::uint64_t u = std::uint64_t(le32(cell, 0)) | std::uint64_t(le32(cell, 4)) << 32;
        double x;
        std::memcpy(&x, &u, sizeof x);
        if (!std::isfinite(x)) return bad("a double that is not finite" + where());
        v = Value(x);
        break;
      }
      case 'T': {
        const std::uint32_t jd = le32(cell, 0), ms = le32(cell, 4);
        if (jd == 0) {
          v = Value(DateTime());
          break;
        }
        const Date d = Date::from_serial(static_cast<std::int32_t>(std::int64_t(jd) - kJulianOffset));
        if (d.empty() || ms >= 86400000u) return bad("a datetime out of range" + where());
        const int secs = static_cast<int>((ms + 500) / 1000);
        v = Value(DateTime::of(d).add_seconds(secs));
        break;
      }
      default: return bad("field type " + std::string(1, c.type));
    }
    auto cv = coerce(f, v);
    if (!cv) return bad(cv.error().message + where());
    values[i] = std::move(*cv);
  }
  return true;
}

// ============================================================================
// Writing

namespace {

struct OutCol {
  int field = 0;
  std::string name;  // at most 10 characters
  char type = 'C';   // as written
  int width = 0;
  int decimals = 0;
};

void put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A temporary file beside the target, renamed over it once complete.
class AtomicFile {
 public:
  explicit AtomicFile(std::string target) : target_(std::move(target)) {}
  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }
  Outcome open() {
    auto file = create_beside(target_);
    if (!file) return Error{kErrIo, target_ + ": " + file.error().message};
    fd_ = file->fd;
    tmp_ = file->path;
    return {};
  }
  Outcome write(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= (1u << 20)) return flush();
    return {};
  }
  Outcome flush() {
    std::size_t off = 0;
    while (off < buf_.size()) {
      const ssize_t n = ::write(fd_, buf_.data() + off, buf_.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error{kErrIo, target_ + ": " + std::strerror(errno)};
      }
      off += static_cast<std::size_t>(n);
    }
    buf_.clear();
    return {};
  }
  Outcome pwrite_at(std::string_view s, off_t at) {
    if (auto o = flush(); !o) return o;
    if (::pwrite(fd_, s.data(), s.size(), at) != static_cast<ssize_t>(s.size()))
      return Error{kErrIo, target_ + ": " + std::strerror(errno)};
    return {};
  }
  Outcome commit() {
    if (auto o = flush(); !o) return o;
    if (::close(fd_) != 0) {
      fd_ = -1;
      return Error{kErrIo, target_ + ": " + std::strerror(errno)};
    }
    fd_ = -1;
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) return Error{kErrIo, target_ + ": " + std::strerror(errno)};
    tmp_.clear();
    return {};
  }

 private:
  std::string target_, tmp_;
  int fd_ = -1;
  std::string buf_;
};

std::vector<OutCol> plan_columns(const Structure& s, const std::vector<int>& pick) {
  std::vector<OutCol> out;
  std::set<std::string> used;
  for (int i : pick) {
    const Field& f = s[static_cast<std::size_t>(i)];
    OutCol c;
    c.field = i;
    std::string n = f.name.substr(0, 10);
    for (int k = 1; used.count(n); ++k) {
      const std::string suffix = std::to_string(k);
      n = f.name.substr(0, 10 - suffix.size()) + suffix;
    }
    used.insert(n);
    c.name = n;
    switch (f.type) {
      case 'C':
        c.type = 'C';
        c.width = f.width;
        break;
      case 'N':
      case 'F':
        c.type = 'N';
        c.width = f.width;
        c.decimals = f.decimals;
        break;
      case 'I':
        c.type = 'N';
        c.width = 11;
        break;
      case 'B':
        c.type = 'N';
        c.width = 20;
        c.decimals = f.decimals;
        break;
      case 'Y':
        c.type = 'N';
        c.width = 20;
        c.decimals = 4;
        break;
      case 'D':
        c.type = 'D';
        c.width = 8;
        break;
      case 'T':
        c.type = 'C';
        c.width = 14;
        break;
      case 'L':
        c.type = 'L';
        c.width = 1;
        break;
      case 'M':
        c.type = 'M';
        c.width = 10;
        break;
      default:
        c.type = 'C';
        c.width = 10;
        break;
    }
    out.push_back(c);
  }
  return out;
}

std::string dtos8(Date d) {
  if (d.empty()) return std::string(8, ' ');
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", d.year(), d.month(), d.day());
  return b;
}

}  // namespace

Outcome write_dbf(const Cursor& c, const std::string& path, const std::vector<std::string>& fields) {
  const Structure& s = c.structure();
  std::vector<int> pick;
  if (fields.empty()) {
    for (std::size_t i = 0; i < s.size(); ++i) pick.push_back(static_cast<int>(i));
  } else {
    for (const auto& n : fields) {
      const int i = field_index(s, n);
      if (i < 0) return Error{kErrNoField, "no field " + upper(alltrim(n)) + " in " + c.alias()};
      pick.push_back(i);
    }
  }
  const std::vector<OutCol> cols = plan_columns(s, pick);
  bool has_memo = false;
  std::size_t reclen = 1;
  for (const auto& oc : cols) {
    has_memo = has_memo || oc.type == 'M';
    reclen += static_cast<std::size_t>(oc.width);
  }
  if (reclen > 65535) return Error{kErrBadStructure, "the records are too long for a table file"};
  const std::size_t header_len = 32 + 32 * cols.size() + 1;

  AtomicFile dbf(path);
  if (auto o = dbf.open(); !o) return o;
  std::unique_ptr<AtomicFile> dbt;
  std::uint32_t next_block = 1;
  if (has_memo) {
    dbt = std::make_unique<AtomicFile>(memo_path(path, false));
    if (auto o = dbt->open(); !o) return o;
    if (auto o = dbt->write(std::string(512, '\0')); !o) return o;
  }

  std::string header(header_len, '\0');
  header[0] = static_cast<char>(has_memo ? 0x83 : 0x03);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  header[1] = static_cast<char>(tm.tm_year % 256);
  header[2] = static_cast<char>(tm.tm_mon + 1);
  header[3] = static_cast<char>(tm.tm_mday);
  put16(header, 8, static_cast<unsigned>(header_len));
  put16(header, 10, static_cast<unsigned>(reclen));
  header[29] = 0x03;  // Windows ANSI: the application's Latin-1 text as it is
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const std::size_t at = 32 + 32 * i;
    std::memcpy(&header[at], cols[i].name.data(), cols[i].name.size());
    header[at + 11] = cols[i].type;
    header[at + 16] = static_cast<char>(cols[i].width);
    header[at + 17] = static_cast<char>(cols[i].decimals);
  }
  header[header_len - 1] = 0x0D;
  if (auto o = dbf.write(header); !o) return o;

  std::uint32_t count = 0;
  Outcome failure;
  std::string rec;
  auto walked = c.scan([&](const RecordView& r) {
    rec.assign(1, r.deleted ? '*' : ' ');
    for (const auto& oc : cols) {
      const Field& f = s[static_cast<std::size_t>(oc.field)];
      const Value& v = (*r.values)[static_cast<std::size_t>(oc.field)];
      const std::size_t w = static_cast<std::size_t>(oc.width);
      switch (oc.type) {
        case 'C':
          if (f.type == 'T') {
            const DateTime t = v.datetime();
            if (t.empty()) {
              rec.append(14, ' ');
            } else {
              char b[24];
              std::snprintf(b, sizeof b, "%s%02d%02d%02d", dtos8(t.date()).c_str(), t.hour(), t.minute(), t.second());
              rec.append(b, 14);
            }
          } else {
            rec.append(padr(v.text(), w));
          }
          break;
        case 'N': rec.append(v.is_null() ? std::string(w, ' ') : str_fixed(v.number(), oc.width, oc.decimals)); break;
        case 'D': rec.append(dtos8(v.date())); break;
        case 'L': rec.push_back(v.is_null() ? '?' : v.logical() ? 'T' : 'F'); break;
        case 'M': {
          const std::string& t = v.text();
          if (t.empty()) {
            rec.append(10, ' ');
            break;
          }
          if (t.find('\x1A') != std::string::npos) {
            failure = Error{kErrTypeMismatch, "memo field " + f.name + " of record " + std::to_string(r.recno) +
                                                  " holds the byte 0x1A, which a dBASE III memo file cannot hold"};
            return false;
          }
          char b[16];
          std::snprintf(b, sizeof b, "%10u", next_block);
          rec.append(b, 10);
          std::string blk = t;
          blk.append("\x1A\x1A");
          const std::size_t blocks = (blk.size() + 511) / 512;
          blk.resize(blocks * 512, '\0');
          if (auto o = dbt->write(blk); !o) {
            failure = o;
            return false;
          }
          next_block += static_cast<std::uint32_t>(blocks);
          break;
        }
      }
    }
    if (auto o = dbf.write(rec); !o) {
      failure = o;
      return false;
    }
    ++count;
    return true;
  });
  if (!walked) return walked.error();
  if (!failure) return failure;
  if (auto o = dbf.write("\x1A"); !o) return o;
  std::string cnt(4, '\0');
  put32(cnt, 0, count);
  if (auto o = dbf.pwrite_at(cnt, 4); !o) return o;
  if (dbt) {
    std::string nb(4, '\0');
    put32(nb, 0, next_block);
    if (auto o = dbt->pwrite_at(nb, 0); !o) return o;
    if (auto o = dbt->commit(); !o) return o;
  }
  return dbf.commit();
}

}  // namespace vt::lt
