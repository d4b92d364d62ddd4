// Shared helpers of the electronic-invoicing tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testpki.h"

namespace vt::testpki {

// The test PKI folder; fails the test when it cannot be made.
inline std::string pki_dir() {
  std::string why;
  std::string d = folder(key_file_password(), &why);
  EXPECT_FALSE(d.empty()) << "test PKI: " << why;
  return d;
}

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// Scratch folders made by this test process, removed when it ends.
inline std::vector<std::string>& scratch_folders() {
  static std::vector<std::string> list;
  static const bool registered = [] {
    std::atexit([] {
      std::error_code ec;
      for (const auto& d : scratch_folders()) std::filesystem::remove_all(d, ec);
    });
    return true;
  }();
  (void)registered;
  return list;
}

// A fresh scratch folder for one test (its path in lower case).
inline std::string scratch(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = name + "-" + (info ? info->name() : "x");
  for (char& c : leaf) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string d =
      std::filesystem::temp_directory_path().string() + "/vt-einvoice-" + std::to_string(::getpid()) + "-" + leaf;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  scratch_folders().push_back(d);
  return d;
}

}  // namespace vt::testpki

#include <memory>

#include "vt/einvoice/xcrypto.h"
#include "vt/kernel/xmltext.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt::testpki {

// A signing session for one test: scripted message boxes, settings of its
// own, the system clock, and no signing context left behind.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    auto u = std::make_unique<ui::ScriptedUi>();
    ui_ = u.get();
    scope_ = std::make_unique<ui::UiScope>(std::move(u));
    Settings s;
    s.use_environment(false);
    set_settings(std::move(s));
    dir_ = pki_dir();
    log::set_sink(&Session::capture, this);
  }
  void TearDown() override {
    log::set_sink(nullptr, nullptr);
    (void)xCrypClose();
    einvoice::set_clock({});
    scope_.reset();
  }
  static void capture(log::Level level, std::string_view m, void* self) {
    static_cast<Session*>(self)->log_.emplace_back(std::string(level == log::Level::Error ? "error: " : "") +
                                                   std::string(m));
  }
  // Opens the company certificate (or another of the test PKI).
  std::string open(const std::string& base = "empresa", const std::string& password = kUserPassword) {
    return xCrypCreate(dir_ + "/" + base + ".pem", password);
  }
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& b : ui_->boxes) out.push_back(b.text);
    return out;
  }
  int log_count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : log_) n += l.find(needle) != std::string::npos;
    return n;
  }
  // xmlsec1 --verify of a signed document; true when it verifies.
  bool xmlsec_verifies(const std::string& utf8_doc, std::vector<std::string> extra = {}, std::string* out = nullptr) {
    const std::string d = scratch("xmlsec");
    const std::string f = d + "/doc-" + std::to_string(++verify_count_) + ".xml";
    spit(f, utf8_doc);
    std::vector<std::string> argv = {"xmlsec1", "--verify"};
    if (extra.empty()) extra = {"--trusted-pem", dir_ + "/ca.pem"};
    for (auto& e : extra) argv.push_back(e);
    argv.push_back(f);
    std::string o;
    const int rc = run(argv, &o);
    if (out) *out = o;
    return rc == 0;
  }

  ui::ScriptedUi* ui_ = nullptr;
  std::unique_ptr<ui::UiScope> scope_;
  std::string dir_;
  std::vector<std::string> log_;
  int verify_count_ = 0;
};

// A fiscal document of the kind the structured types write (application
// text, Latin-1), with the identifying elements each on a line of its own.
inline std::string sample_cfe(int type, const std::string& series, int number, const std::string& extra = "") {
  return "<CFE version=\"1.0\">\n<eTck>\n<TmstFirma>2024-04-30T10:00:00-03:00</TmstFirma>\n<Encabezado>\n<IdDoc>\n"
         "<TipoCFE>" +
         std::to_string(type) + "</TipoCFE>\n<Serie>" + series + "</Serie>\n<Nro>" + std::to_string(number) +
         "</Nro>\n<FchEmis>2024-04-30</FchEmis>\n</IdDoc>\n"
         "<Emisor><RUCEmisor>219999830019</RUCEmisor><RznSoc>Empresa de Prueba S.A.</RznSoc></Emisor>\n"
         "<Receptor><RznSocRecep>Ca\xF1"
         "as &amp; Hijos</RznSocRecep></Receptor>\n</Encabezado>\n"
         "<Detalle><Item><NroLinDet>1</NroLinDet><NomItem>Art\xED"
         "culo \"uno\" &lt;A&gt;</NomItem>"
         "<MontoItem>1500.00</MontoItem></Item></Detalle>\n" +
         extra + "</eTck>\n</CFE>";
}

}  // namespace vt::testpki
