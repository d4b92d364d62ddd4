/*
 * Checks the QR picture writer at two levels: the call that writes a file and answers 1 or 0, and
 * the functions that return the module matrix and the bitmap bytes. The file tests work in scratch
 * folders, and the first one hands each picture to the zbarimg program, which has to be installed.
 * The geometry test works out sizes and offsets by itself and compares them with the bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "common.h"
#include "vt/einvoice/qr.h"
#include "vt/latin1.h"

using namespace vt;
using namespace vt::testpki;

TEST(QrPicture, DecodesBackToTheTextWhateverTheExtension) {
  const std::string dir = scratch("qr");
  struct Case {
    std::string text, file;
  };
  const Case cases[] = {
      {"https://www.efactura.example.uy/consultaQR/cfe?219999830019,101,A,1234,1500.00,30/04/2024,"
       "kUrTaGV0DZt2hVzbvlIZrFtWrBo=",
       "/qr.bmp"},
      {"Ca\xF1"
       "a & co: 0123",
       "/qr.png"},  // Latin-1 text, written as UTF-8
  };
  for (const Case& c : cases) {
    const std::string path = dir + c.file;
    ASSERT_EQ(xQRBitMap(c.text, path), 1) << c.file;
    const std::string pic = slurp(path);
    // The BMP headers alone take 54 bytes (14 for the file, 40 for the picture), so a longer file
    // has pixel data too.
    ASSERT_GT(pic.size(), 54u);
    EXPECT_EQ(pic.substr(0, 2), "BM") << "a bitmap whatever the extension";
    std::string out, err;
    ASSERT_EQ(run({"zbarimg", "--quiet", "--raw", path}, &out, "", {}, &err), 0) << err;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, latin1_to_utf8(c.text));
  }
}

TEST(QrPicture, AnswersOneOnlyWhenThisCallWroteTheFile) {
  const std::string dir = scratch("qr1");
  const std::string path = dir + "/old.bmp";
  spit(path, "old picture");
  EXPECT_EQ(xQRBitMap(std::string(5000, 'x'), path), 0) << "too long for a QR code";
  EXPECT_EQ(xQRBitMap("", path), 0);
  EXPECT_EQ(slurp(path), "old picture") << "a failed call leaves the old file as it was";
  EXPECT_EQ(xQRBitMap("abc", dir + "/missing/folder/qr.bmp"), 0);
  EXPECT_EQ(xQRBitMap("abc", path), 1);
  EXPECT_EQ(slurp(path).substr(0, 2), "BM");
  // Nothing but the picture is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);
  // The picture gets the mode of any new file of the user, never more.
  const mode_t old_mask = ::umask(077);
  const int wrote = xQRBitMap("abc", dir + "/private.bmp");
  ::umask(old_mask);
  ASSERT_EQ(wrote, 1);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/private.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(QrPicture, BitmapGeometry) {
  const auto m = einvoice::qr_matrix("abc");
  ASSERT_EQ(m.width, 21) << "version 1";
  const std::string bmp = einvoice::qr_bmp(m, 3, 4);
  const auto u32 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bmp[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 2])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 3])) << 24;
  };
  const unsigned side = (21 + 8) * 3;  // 87 pixels
  EXPECT_EQ(u32(18), side);
  EXPECT_EQ(u32(22), side);
  // Rows are padded to a multiple of four bytes: 87 * 3 = 261 becomes 264, so the file has 54 +
  // 264 * 87 = 23022 bytes.
  const unsigned row = (side * 3 + 3) / 4 * 4;
  EXPECT_EQ(u32(2), 54 + row * side) << "file size";
  EXPECT_EQ(bmp.size(), 54 + row * side);
  // The top-left finder pattern's corner module is dark; the quiet zone light.
  // Rows are stored bottom-up: pixel (x, y) is at 54 + (side-1-y)*row + 3x.
  const auto px = [&](unsigned x, unsigned y) {
    return static_cast<unsigned char>(bmp[54 + (side - 1 - y) * row + 3 * x]);
  };
  EXPECT_EQ(px(0, 0), 0xFF);
  // With 3 pixels a module and a margin of 4 modules, the first module covers pixels 12 to 14 in
  // both directions; these are its two opposite corners.
  EXPECT_EQ(px(12, 12), 0x00);
  EXPECT_EQ(px(14, 14), 0x00);
}
