#include "vt/einvoice/qr.h"

#include <qrencode.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/newfile.h"

namespace vt::einvoice {

QrMatrix qr_matrix(std::string_view bytes) {
  QrMatrix m;
  if (bytes.empty()) return m;
  // Text beyond ASCII is announced as UTF-8 (ECI 26), so that readers do not
  // have to guess the character set of the bytes.
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  QRinput* in = QRinput_new2(0, QR_ECLEVEL_M);
  if (!in) return m;
  if ((!ascii && QRinput_appendECIheader(in, 26) != 0) ||
      QRinput_append(in, QR_MODE_8, static_cast<int>(bytes.size()),
                     reinterpret_cast<const unsigned char*>(bytes.data())) != 0) {
    QRinput_free(in);
    return m;
  }
  QRcode* q = QRcode_encodeInput(in);
  QRinput_free(in);
  if (!q) return m;
  m.width = q->width;
  m.dark.resize(static_cast<std::size_t>(q->width) * static_cast<std::size_t>(q->width));
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (q->data[i] & 1) ? 1 : 0;
  QRcode_free(q);
  return m;
}

namespace {
void put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, unsigned long v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

std::string qr_bmp(const QrMatrix& m, int scale, int quiet) {
  if (m.width <= 0 || scale <= 0 || quiet < 0) return {};
  const int modules = m.width + 2 * quiet;
  const int side = modules * scale;
  const unsigned long row = (static_cast<unsigned long>(side) * 3 + 3) / 4 * 4;
  const unsigned long pixels = row * static_cast<unsigned long>(side);
  std::string out;
  out.reserve(54 + pixels);
  // BITMAPFILEHEADER
  out += "BM";
  put32(out, 54 + pixels);
  put32(out, 0);
  put32(out, 54);
  // BITMAPINFOHEADER
  put32(out, 40);
  put32(out, static_cast<unsigned long>(side));
  put32(out, static_cast<unsigned long>(side));  // positive: rows bottom-up
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // no compression
  put32(out, pixels);
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (int y = side - 1; y >= 0; --y) {
    const int my = y / scale - quiet;
    std::string line;
    line.reserve(row);
    for (int x = 0; x < side; ++x) {
      const int mx = x / scale - quiet;
      const bool dark =
          my >= 0 && my < m.width && mx >= 0 && mx < m.width &&
          m.dark[static_cast<std::size_t>(my) * static_cast<std::size_t>(m.width) + static_cast<std::size_t>(mx)];
      const char v = dark ? '\0' : static_cast<char>(0xFF);
      line.append(3, v);
    }
    line.resize(row, '\0');
    out += line;
  }
  return out;
}

}  // namespace vt::einvoice

namespace vt {

int xQRBitMap(std::string_view text, const std::string& path) {
  if (path.empty()) {
    log::error("xQRBitMap: no destination file");
    return 0;
  }
  const einvoice::QrMatrix m = einvoice::qr_matrix(latin1_to_utf8(text));
  if (m.width == 0) {
    log::error("xQRBitMap: the text cannot be drawn as a QR code (empty or too long)");
    return 0;
  }
  const std::string bmp = einvoice::qr_bmp(m, 3, 4);
  // A temporary file beside the destination, then an atomic rename; the
  // picture gets the mode of any new file of the user (0666 less the umask).
  auto file = create_beside(path);
  if (!file) {
    log::error("xQRBitMap: cannot create a file beside '" + path + "': " + file.error().message);
    return 0;
  }
  const int fd = file->fd;
  const std::string tmpl = file->path;
  std::size_t done = 0;
  bool ok = true;
  while (done < bmp.size()) {
    const ssize_t n = ::write(fd, bmp.data() + done, bmp.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    log::error("xQRBitMap: cannot write '" + path + "': " + std::strerror(errno));
    ::unlink(tmpl.c_str());
    return 0;
  }
  return 1;
}

std::string xGetHash(std::string_view xml, double type, std::string_view series, double number) {
  const long long t = std::isfinite(type) ? static_cast<long long>(std::trunc(type)) : 0;
  const long long n = std::isfinite(number) ? static_cast<long long>(std::trunc(number)) : 0;
  std::string type_text = std::to_string(t);
  if (type_text.size() < 3) type_text.insert(0, 3 - type_text.size(), ' ');
  // Each element on a line of its own, or (as the structured types write
  // them) one right after the other.
  std::string cfe;
  for (const char* sep : {"\n", ""}) {
    const std::string ident = "<TipoCFE>" + type_text + "</TipoCFE>" + sep + "<Serie>" + alltrim(series) + "</Serie>" +
                              sep + "<Nro>" + std::to_string(n) + "</Nro>" + sep;
    cfe = einvoice::detail::enclosing(xml, ident, "CFE", 1);
    if (!cfe.empty()) break;
  }
  if (cfe.empty()) return {};
  return einvoice::detail::value_of(einvoice::detail::element_occurrence(cfe, "DigestValue", 1));
}

}  // namespace vt
