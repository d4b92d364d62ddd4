// Parsing shared by the .xlsx readers.
#include "xlsx_in.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "vt/latin1.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/style.h"

namespace vt::wb::detail {

ZipPackage::~ZipPackage() {
  if (z_) zip_discard(z_);
}

bool ZipPackage::stat(const std::string& name, zip_stat_t& st) {
  zip_stat_init(&st);
  if (zip_stat(z_, name.c_str(), ZIP_FL_ENC_GUESS, &st) == 0) return true;
  // Names in packages are case-insensitive.
  zip_int64_t n = zip_get_num_entries(z_, 0);
  std::string want = lower(name);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* nm = zip_get_name(z_, zip_uint64_t(i), 0);
    if (nm && lower(nm) == want && zip_stat_index(z_, zip_uint64_t(i), 0, &st) == 0) return true;
  }
  return false;
}

bool PartGuard::fail(Status s, std::string why) {
  status_ = s;
  why_ = std::move(why);
  return false;
}

bool PartGuard::take(const char* data, std::size_t n) {
  if (status_ != Status::Ok) return false;
  // Parts below a megabyte are never judged by how far they inflate.
  constexpr std::uint64_t kRatioFloor = 1u << 20;
  inflated_ += n;
  if (inflated_ > limits_.max_part_bytes)
    return fail(Status::LimitExceeded, "the part " + name_ + " is larger than the limit of " +
                                           std::to_string(limits_.max_part_bytes >> 20) + " MB");
  if (limits_.max_inflation_ratio > 0 && inflated_ > kRatioFloor &&
      inflated_ / std::max<std::uint64_t>(packed_, 1) > limits_.max_inflation_ratio)
    return fail(Status::LimitExceeded, "the part " + name_ + " inflates to more than " +
                                           std::to_string(limits_.max_inflation_ratio) + " times its packed size");
  if (n == 0 && declared_ != UINT64_MAX && inflated_ != declared_)
    return fail(Status::MalformedPart, "the part " + name_ + " is not the size its entry declares");
  if (!shape_.feed(std::string_view(data, n)) || (n == 0 && !shape_.finish()))
    return fail(Status::LimitExceeded, "the part " + name_ + ": " + shape_.message());
  return true;
}

struct PartStream::Inflater {
  inflate_state state;
  std::uint32_t crc = 0;  // what the entry declares
  bool input_end = false, finished = false;
  std::uint8_t in[1 << 16];
};

PartStream::PartStream(zip_file_t* f, PartGuard guard, bool deflated, std::uint32_t crc)
    : f_(f), guard_(std::move(guard)) {
  if (!deflated) return;
  inflater_ = std::make_unique<Inflater>();
  isal_inflate_init(&inflater_->state);
  inflater_->state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, the CRC of the output kept
  inflater_->crc = crc;
}

PartStream::~PartStream() {
  if (f_) zip_fclose(f_);
}

int PartStream::inflate(char* buf, int len) {
  Inflater& z = *inflater_;
  if (z.finished) return 0;
  inflate_state& st = z.state;
  st.next_out = reinterpret_cast<std::uint8_t*>(buf);
  st.avail_out = std::uint32_t(len);
  while (st.avail_out > 0) {
    if (st.avail_in == 0 && !z.input_end) {
      const zip_int64_t n = zip_fread(f_, z.in, sizeof z.in);
      if (n < 0) return -1;
      z.input_end = n == 0;
      st.next_in = z.in;
      st.avail_in = std::uint32_t(n);
    }
    const std::uint32_t room = st.avail_out;
    if (isal_inflate(&st) < 0) return -1;
    if (st.block_state == ISAL_BLOCK_FINISH) {
      z.finished = true;
      if (st.crc != z.crc) return -1;
      break;
    }
    // No input left and nothing more out: the data ends before the stream.
    if (st.avail_in == 0 && z.input_end && st.avail_out == room) return -1;
  }
  return len - int(st.avail_out);
}

int PartStream::read(char* buf, int len) {
  if (status() != Status::Ok || len <= 0) return status() == Status::Ok ? 0 : -1;
  const zip_int64_t n = inflater_ ? inflate(buf, len) : zip_fread(f_, buf, zip_uint64_t(len));
  if (n < 0) {
    status_ = Status::MalformedPart;
    return -1;
  }
  if (!guard_.take(buf, std::size_t(n))) return -1;
  return int(n);
}

std::unique_ptr<PartStream> ZipPackage::open(const std::string& name, Status* status) {
  *status = Status::Ok;
  zip_stat_t st;
  if (!stat(name, st)) return nullptr;
  if (!(st.valid & ZIP_STAT_INDEX)) {
    *status = Status::MalformedPart;
    return nullptr;
  }
  // A deflated entry, not encrypted, is inflated by the stream itself.
  const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
                        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_NONE &&
                        (st.valid & ZIP_STAT_CRC);
  zip_file_t* f = zip_fopen_index(z_, st.index, deflated ? ZIP_FL_COMPRESSED : 0);
  if (!f) {
    *status = Status::UnsupportedContent;  // encrypted or an unknown method
    return nullptr;
  }
  const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : UINT64_MAX;
  return std::make_unique<PartStream>(f, PartGuard(name, limits_, packed, declared), deflated, st.crc);
}

Status ZipPackage::read(const std::string& name, std::string& out, bool* found) {
  *found = false;
  out.clear();
  Status s = Status::Ok;
  auto in = open(name, &s);
  if (!in) return s;
  // The buffer grows from the bytes actually inflated, never from the size
  // the entry declares.
  char buf[65536];
  for (;;) {
    const int n = in->read(buf, int(sizeof buf));
    if (n < 0) {
      why_ = in->why();
      return in->status();
    }
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  *found = true;
  return Status::Ok;
}

std::string part_folder(const std::string& part) {
  auto p = part.rfind('/');
  return p == std::string::npos ? std::string() : part.substr(0, p + 1);
}

std::string resolve_part(const std::string& base_folder, const std::string& target) {
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : base_folder + target;
  std::vector<std::string> seg;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string s = path.substr(i, j - i);
    if (s == "..") {
      if (!seg.empty()) seg.pop_back();
    } else if (!s.empty() && s != ".") {
      seg.push_back(s);
    }
    i = j + 1;
  }
  std::string out;
  for (std::size_t k = 0; k < seg.size(); ++k) out += (k ? "/" : "") + seg[k];
  return out;
}

Status read_rels(ZipPackage& pkg, const std::string& part_name,
                 std::map<std::string, std::pair<std::string, std::string>>& out, std::string* detail) {
  const std::string folder = part_folder(part_name);
  const std::string rels = folder + "_rels/" + part_name.substr(folder.size()) + ".rels";
  std::string bytes;
  bool found = false;
  if (Status s = pkg.read(rels, bytes, &found); s != Status::Ok) {
    if (detail) *detail = pkg.why().empty() ? rels : pkg.why();
    return s;
  }
  if (!found || bytes.empty()) return Status::Ok;
  Xml x(bytes);
  while (x.next())
    if (x.start("Relationship")) {
      if (x.attr("TargetMode") == "External") continue;
      std::string type = x.attr("Type");
      auto slash = type.rfind('/');
      out[x.attr("Id")] = {slash == std::string::npos ? type : type.substr(slash + 1),
                           resolve_part(folder, x.attr("Target"))};
    }
  return x.failed() ? Status::MalformedPart : Status::Ok;
}

Status read_xf_formats(const std::string& bytes, std::vector<std::string>& codes, const ToLatin1& latin1) {
  std::map<int, std::string> custom;
  Xml x(bytes);
  bool in_xfs = false;
  while (x.next()) {
    if (x.start("numFmt")) {
      custom[std::atoi(x.attr("numFmtId").c_str())] = latin1(x.attr("formatCode"));
    } else if (x.start("cellXfs")) {
      in_xfs = !x.empty_element();
    } else if (x.end("cellXfs")) {
      in_xfs = false;
    } else if (in_xfs && x.start("xf")) {
      int id = std::atoi(x.attr("numFmtId").c_str());
      std::string code;
      if (auto it = custom.find(id); it != custom.end()) code = it->second;
      else code = builtin_number_format(id);
      if (code.empty() && ((id >= 27 && id <= 36) || (id >= 50 && id <= 58))) code = "yyyy-mm-dd";  // East Asian dates
      codes.push_back(code);
    }
  }
  return x.failed() ? Status::MalformedPart : Status::Ok;
}

Status read_shared_strings(Xml& x, std::size_t max, const std::function<bool(std::string)>& sink) {
  std::size_t n = 0;
  while (x.next())
    if (x.start("si")) {
      if (!sink(x.text("rPh"))) return Status::LimitExceeded;
      if (++n > max) return Status::LimitExceeded;
    }
  return x.failed() ? Status::MalformedPart : Status::Ok;
}

bool number_of(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

Status read_cell(Xml& x, int row, int& next_col, CellIn& in) {
  in = CellIn{};
  int r = row, c = next_col;
  if (x.has_attr("r")) {
    auto p = parse_cell_ref(x.attr("r"));
    if (!p) return Status::MalformedPart;
    r = p->row;
    c = p->col;
  }
  if (r < 1) r = 1;
  next_col = c + 1;
  in.row = r;
  in.col = c;
  in.type = x.attr("t");
  in.style = x.attr("s");
  if (!x.empty_element()) {
    int d = x.depth();
    while (x.next()) {
      if (x.end("c") && x.depth() == d) break;
      if (x.start("v")) {
        in.value = x.text();
        in.has_value = true;
      } else if (x.start("f")) {
        in.formula = x.text();
        in.has_formula = true;
      } else if (x.start("is")) {
        in.inline_text = x.text("rPh");
      }
    }
  }
  return x.failed() ? Status::MalformedPart : Status::Ok;
}

Status cell_value(const CellIn& in, const std::vector<std::string>& sst, const ToLatin1& latin1, bool add_1904,
                  CellValue& out) {
  const std::string& t = in.type;
  const std::string& v = in.value;
  out = CellValue{};
  if (t == "s") {
    std::size_t i = std::size_t(std::strtoul(v.c_str(), nullptr, 10));
    if (!in.has_value || i >= sst.size()) return Status::MalformedPart;
    out = CellValue::of_text(sst[i]);
  } else if (t == "inlineStr") {
    out = CellValue::of_text(latin1(in.inline_text));
  } else if (t == "str") {
    out = CellValue::of_text(latin1(v));
  } else if (t == "b") {
    out = CellValue::of_bool(v == "1" || v == "true");
  } else if (t == "e") {
    out = CellValue::error(latin1(v));
  } else if (t == "d") {
    // An ISO 8601 date/time as text.
    int Y = 0, M = 0, D = 0, h = 0, m = 0;
    double s = 0;
    int n = std::sscanf(v.c_str(), "%d-%d-%dT%d:%d:%lf", &Y, &M, &D, &h, &m, &s);
    Date day = n >= 3 ? Date::ymd(Y, M, D) : Date();
    auto serial = date_serial(day);
    if (serial) out = CellValue::of(*serial + (h * 3600 + m * 60 + s) / 86400.0);
  } else if (in.has_value && !v.empty()) {
    // (An empty <v/>, as some writers leave after a formula, is no value.)
    double n = 0;
    if (!number_of(v, n)) return Status::MalformedPart;
    if (add_1904) n += 1462;
    out = CellValue::of(n);
  }
  return Status::Ok;
}

}  // namespace vt::wb::detail
