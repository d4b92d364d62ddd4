// The kernel's Office utilities: single cells into the process's workbook,
// the RTF name check, and how the converter is run (with stand-in programs
// that misbehave the way the real one can).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "helpers.h"
#include "vt/office/converter.h"
#include "vt/office/errors.h"
#include "vt/office/utilities.h"
#include "vt/settings.h"

using namespace vt;
using namespace vt::office;

namespace {

class UtilitiesTest : public ot::OfficeTest {
 protected:
  // A stand-in converter: a shell script with this body (it gets the
  // converter's arguments; "$outdir" is set from --outdir).
  void converter(const std::string& body) {
    // Fixed name inside the test's folder, so a second call replaces the script of the first.
    const std::string script = path("fake-soffice.sh");
    {
      // The inner block closes the stream before the script is used: until then the text may sit
      // in the buffer, and Linux refuses to run a file that is still open for writing.
      std::ofstream s(script);
      // The loop shifts until one argument is left and takes that as the input. With --outdir /t
      // in.rtf the first pass sets outdir to /t, the second drops /t, and in.rtf remains.
      s << "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && outdir=$2; shift; done\nin=$1\n" << body << "\n";
    }
    ::chmod(script.c_str(), 0700);
    Settings st = settings();
    st.set("office.soffice", script);
    st.set("office.timeout", "1");
    set_settings(st);
  }
};

TEST_F(UtilitiesTest, CellsIntoTheProcessWorkbook) {
  EXPECT_FALSE(xceldas(Value(1), Value(1), Value("x")));  // before xcreate
  xcreate();
  ASSERT_TRUE(xceldas(Value(1), Value(1), Value("Fecha")));
  ASSERT_TRUE(xceldas(Value(2), Value(1), Value(Date::ymd(2024, 5, 6))));
  ASSERT_TRUE(xceldas(Value(2), Value(2), Value(12.5)));
  ASSERT_TRUE(xceldas(Value(3), Value(1), Value("queda")));
  ASSERT_TRUE(xceldas(Value(3), Value(1), Value(Date())));  // the empty date leaves the cell alone
  ASSERT_TRUE(xceldas(Value(4), Value(1), Value("=1+2")));
  EXPECT_FALSE(xceldas(Value(0), Value(1), Value(1)));
  auto file = xshow();
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(viewer_calls(1), std::vector<std::string>{*file});
  auto d = ot::openpyxl(*file);
  // The dump puts a type letter before each value: d for a date, n for a number, s for text. A4
  // therefore shows that =1+2 was stored as text, not as a formula.
  EXPECT_EQ(d["Hoja1!A2"], "d:2024-05-06T00:00:00");
  EXPECT_EQ(d["Hoja1!B2"], "n:12.5");
  EXPECT_EQ(d["Hoja1!A3"], "s:queda");
  EXPECT_EQ(d["Hoja1!A4"], "s:=1+2");
  xquit();
  EXPECT_FALSE(xshow());
}

TEST_F(UtilitiesTest, ChkParmsTakesExistingRtfFilesOnly) {
  std::ofstream(path("carta.RTF")) << "{\\rtf1 x}";
  std::ofstream(path("nota.txt")) << "x";
  std::filesystem::create_directories(path("carpeta.rtf"));
  struct Case {
    Value name;
    bool ok;
  };
  for (const Case& c :
       {Case{Value("carta.RTF"), true}, Case{Value("  carta.RTF "), true}, Case{Value(path("carta.RTF")), true},
        Case{Value("nota.txt"), false}, Case{Value("falta.rtf"), false}, Case{Value("carpeta.rtf"), false},
        Case{Value(5), false}, Case{Value(".rtf"), false}}) {
    // ChkParms rewrites its argument, so it gets a copy and c.name stays as given for the failure
    // message.
    Value n = c.name;
    EXPECT_EQ(ChkParms(n), c.ok) << c.name.debug();
    if (c.ok) {  // made absolute, case kept
      EXPECT_EQ(n.text(), path("carta.RTF"));
    }
  }
}

TEST_F(UtilitiesTest, TheConverterSucceedsOnlyWithANewNonEmptyFile) {
  // The leading dash would make a bare file name look like an option on the converter's command
  // line.
  std::ofstream(path("-carta.rtf")) << "{\\rtf1 x}";
  struct Case {
    const char* what;
    const char* body;
    bool ok;
  };
  // An exit status of 0 is not proof enough: the second and third scripts end with 0 as well, and
  // still count as failures.
  const std::vector<Case> cases = {
      {"writes the file", "b=$(basename \"$in\" .rtf); printf '%%PDF-1.4' > \"$outdir/$b.pdf\"", true},
      {"exits 0 and writes nothing", "exit 0", false},
      {"writes an empty file", "b=$(basename \"$in\" .rtf); : > \"$outdir/$b.pdf\"", false},
      {"fails", "exit 3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    converter(c.body);
    const std::string pdf = xrtf2pdf(Value("-carta.rtf"));
    if (c.ok) {
      ASSERT_FALSE(pdf.empty());
      EXPECT_EQ(pdf.substr(pdf.rfind('/')), "/-carta.pdf");
      EXPECT_EQ(ot::slurp(pdf), "%PDF-1.4");
    } else {
      EXPECT_EQ(pdf, "");
    }
  }
}

TEST_F(UtilitiesTest, AConverterThatHangsIsKilledWithItsChildren) {
  std::ofstream(path("carta.rtf")) << "{\\rtf1 x}";
  const std::string pidfile = path("grandchild.pid");
  // The shell starts a child in the background, stores its process id through $! and then waits,
  // so both are alive when the time runs out.
  converter("sleep 30 & echo $! > '" + pidfile + "'; wait");
  const auto t0 = std::chrono::steady_clock::now();
  auto o = convert_document(path("carta.rtf"), "pdf", path("carta.pdf"));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().code, kErrConverter);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  const pid_t grandchild = std::atoi(ot::slurp(pidfile).c_str());
  // An empty file gives 0 through atoi, and kill(0, 0) would address the test's own process group.
  ASSERT_GT(grandchild, 0);
  bool gone = false;
  // Polls for up to 100 x 20 ms, about 2 seconds, since a killed process can still be found until
  // it has been reaped. Signal 0 sends nothing and only asks whether the process exists.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(grandchild, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the converter's child survived the timeout";
  EXPECT_FALSE(std::filesystem::exists(path("carta.pdf")));
}

}  // namespace
