// The document form's "print" action: the stored document and its lines as a
// PDF report, opened with the desktop's opener (a script here that records
// what it is given); the PDF read back with poppler's tools.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <regex>
#include <thread>

#include "docreport.h"
#include "example_fixture.h"

namespace vt::forms::test {
namespace {

// Standard error is merged into the result, so a tool's complaint shows up in the failure messages
// of the tests. The exit status is dropped, and a command that cannot be started gives an empty
// string.
std::string run_cmd(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

class DocumentPrint : public ExampleForm {
 protected:
  void SetUp() override {
    ExampleForm::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before its form and folder are used.
    if (HasFatalFailure()) return;
    handlers_.watch("CW50100.print");
    vt::example::register_cw50100_handlers();
    opened_ = (dir_ / "opened").string();
    const std::string opener = (dir_ / "opener.sh").string();
    // The script writes to a ".part" file and renames it, so once the final name exists its
    // content is complete. The temporary stream closes at the end of the statement, before the
    // script can be run.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened_ << ".part'\nmv '" << opened_
                          << ".part' '" << opened_ << "'\n";
    ::chmod(opener.c_str(), 0755);
    fs::create_directories(dir_ / "reports");
    // Both settings point into the test's own folder, so no desktop program is started and the
    // reports go away with it.
    settings().set("shell.opener", opener);
    settings().set("report.folder", (dir_ / "reports").string());
  }
  // What the opener was given (waits for the detached opener).
  std::string opened() {
    // Polls for at most 250 times 20 ms, 5 seconds. If nothing appears the read fails and the
    // result is empty.
    for (int i = 0; i < 250 && !fs::exists(opened_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(opened_);
    std::string line;
    std::getline(in, line);
    return line;
  }
  // Returns the path of the PDF, or an empty string when the form refuses; a refusal still counts
  // as a successful call, which the expectation checks.
  std::string print() {
    // The deleter does nothing because form_ keeps ownership; a normal one would delete the form
    // twice.
    Args a{Value(ObjectRef(form_.get(), [](Object*) {}))};
    auto r = handlers().call("CW50100.print", a);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->text() : std::string();
  }
  std::string opened_;
};

}  // namespace

TEST_F(DocumentPrint, TheStoredDocumentIsPrintedAndOpened) {
  ASSERT_TRUE(form_->OpenDocument(kDoc));
  // Printed from the form's menu: Acciones, Imprimir.
  ASSERT_TRUE(QTest::qWaitFor([] { return forms_state().menu.pads().size() == 2u; }, 2000));
  ASSERT_TRUE(forms_state().menu.choose(QOForm::popup_name(1), 3));
  const std::string file = opened();
  ASSERT_FALSE(file.empty()) << "the opener was started";
  EXPECT_EQ(file, (dir_ / "reports" / "documento-FAC-100-1.pdf").string());
  EXPECT_TRUE(ui_->boxes.empty()) << (ui_->boxes.empty() ? "" : ui_->boxes[0].text);
  const std::string info = run_cmd("pdfinfo '" + file + "'");
  EXPECT_NE(info.find("595 x 842 pts"), std::string::npos) << info;
  // The newline after the digit keeps 1 from matching a count such as 12.
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+1\n)"))) << info;
  const std::string text = run_cmd("pdftotext -layout '" + file + "' -");
  for (const char* want :
       {"Documento FAC 100", "Acreedor:", "Pendiente", "Fecha de registro", "10/05/", "P\xC3\xA1gina 1 de 1"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // The two lines, in order: 1 with its date, 2 without.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\s+1\s+10/05/[0-9]+\s*\n\s+2\s+-)"))) << text;
  run_cmd("pdftoppm -png -singlefile -r 60 '" + file + "' '" + shot_path("document_report") + "'");
}

TEST_F(DocumentPrint, LongDocumentsRunOverNumberedPages) {
  std::string values;
  for (int n = 3; n <= 80; ++n)
    values += (values.empty() ? "" : ", ") + ("('FAC', 100, 1, " + std::to_string(n) + ", '2022-01-02')");
  sql("INSERT INTO CDOCUL (CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi, CLogFecha) VALUES " + values);
  ASSERT_TRUE(form_->OpenDocument(kDoc));
  const std::string file = print();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(opened(), file);
  const std::string info = run_cmd("pdfinfo '" + file + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+3\n)"))) << info;
  // Only page 3 is extracted, so the last line's number and the footer are looked for on the last
  // page alone.
  const std::string last = run_cmd("pdftotext -f 3 -l 3 -layout '" + file + "' -");
  EXPECT_NE(last.find("80"), std::string::npos);
  EXPECT_NE(last.find("P\xC3\xA1gina 3 de 3"), std::string::npos) << last;
}

TEST_F(DocumentPrint, OnlyAStoredDocumentWithoutPendingWorkIsPrinted) {
  EXPECT_EQ(print(), "") << "no document on the form";
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "No hay un documento grabado para imprimir.");

  ASSERT_TRUE(form_->OpenDocument(kDoc));
  form_->mark_pending();  // a line stored in the unit of work, not confirmed
  EXPECT_EQ(print(), "");
  // The boxes accumulate over the test, so the second refusal is at index 1.
  ASSERT_EQ(ui_->boxes.size(), 2u);
  EXPECT_EQ(ui_->boxes[1].text, "Confirme el documento antes de imprimirlo.");
  EXPECT_FALSE(fs::exists(opened_));
  // An empty folder shows that both refusals came before any PDF was written.
  EXPECT_TRUE(fs::is_empty(dir_ / "reports"));
}

}  // namespace vt::forms::test
