#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "vt/context.h"
#include "vt/kernel/files.h"
#include "vt/kernel/locals.h"
#include "vt/latin1.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace {

TEST(Locals, LoadReadsWholeLinesAndUpperCasesValues) {
  vt::ContextScope scope;
  const std::string long_value(300, 'v');
  const std::string text = "EMPRESA = acme\r\n=x\nsinigual\n  ruta =  /Home/Kel/Data  \nLARGO=" + long_value +
                           "X=tail\nvacio=\n\xE1rea = ni\xF1o\nlast=no newline";
  auto tmp = vt::create_temp_file("locals", ".ini");
  ASSERT_TRUE(tmp);
  close(tmp->fd);
  ASSERT_EQ(vt::WriteFileFromString(tmp->path, text), static_cast<long long>(text.size()));

  EXPECT_EQ(vt::loadLocals(tmp->path), 6);
  EXPECT_EQ(vt::getLocals("EMPRESA"), vt::Value("ACME"));
  EXPECT_EQ(vt::getLocals("empresa"), vt::Value("ACME")) << "names ignore case";
  EXPECT_EQ(vt::rt().get_var("KELINIEMPRESA")->text(), "ACME") << "the global kelini + name";
  EXPECT_EQ(vt::getLocals("sinigual"), vt::Value(""));
  EXPECT_EQ(vt::getLocals("RUTA"), vt::Value("/HOME/KEL/DATA"));
  EXPECT_EQ(vt::getLocalsRaw("RUTA"), vt::Value("/Home/Kel/Data")) << "the value as written";
  // a long line stays one setting: its tail never becomes another one
  EXPECT_EQ(vt::getLocals("LARGO").text(), vt::upper(long_value + "X=tail"));
  EXPECT_FALSE(vt::rt().has_var("KELINIX"));
  EXPECT_EQ(vt::getLocals("vacio"), vt::Value(""));
  EXPECT_TRUE(vt::rt().has_var("KELINIVACIO"));
  EXPECT_EQ(vt::getLocals("\xE1rea"), vt::Value("NI\xD1O")) << "Latin-1 upper case";
  EXPECT_EQ(vt::getLocals("last"), vt::Value("NO NEWLINE"));
  EXPECT_EQ(vt::getLocals("never_set"), vt::Value(""));
  EXPECT_EQ(vt::getLocalsRaw("never_set"), vt::Value(""));

  EXPECT_EQ(vt::loadLocals(tmp->path + ".missing"), -1);
  EXPECT_EQ(vt::getLocals("EMPRESA"), vt::Value("ACME")) << "a missing file loads nothing";
}

TEST(Locals, SetLocalsKeepsOtherKindsUnchanged) {
  vt::ContextScope scope;
  vt::setLocals("TASA", 22.5);
  EXPECT_EQ(vt::getLocals("TASA"), vt::Value(22.5));
  vt::setLocals("clave", "s3Cret");
  EXPECT_EQ(vt::getLocals("CLAVE"), vt::Value("S3CRET"));
  EXPECT_EQ(vt::getLocalsRaw("CLAVE"), vt::Value("s3Cret"));
  // a direct change of the global wins over the remembered raw value
  ASSERT_TRUE(vt::rt().set_var("KELINICLAVE", "other"));
  EXPECT_EQ(vt::getLocalsRaw("CLAVE"), vt::Value("other"));
  vt::setLocals("", "ignored");
  EXPECT_FALSE(vt::rt().has_var("KELINI"));
}

TEST(Locals, RawValuesEndWithTheirContext) {
  // A new context (often at the address of the one before) knows nothing of
  // the raw values of another.
  for (int i = 0; i < 20; ++i) {
    {
      vt::ContextScope first;
      vt::setLocals("CLAVE", "s3Cret");
    }
    vt::ContextScope second;
    ASSERT_TRUE(vt::rt().set_var("KELINICLAVE", "S3CRET"));
    EXPECT_EQ(vt::getLocalsRaw("CLAVE"), vt::Value("S3CRET")) << "round " << i;
  }
}

TEST(RegionalSettings, MonetarySeparatorsOfTheConfiguredLocale) {
  const vt::Settings saved = vt::settings();
  struct Case {
    const char* locale;
    const char* decimal;
    const char* thousands;
  } cases[] = {{"es_UY", ",", "."}, {"en_US", ".", ","}, {"fr_FR", ",", ""}};
  for (const auto& c : cases) {
    vt::Settings s;
    s.use_environment(false);
    s.set("system.locale", c.locale);
    vt::set_settings(s);
    std::string d = "?", t = "?";
    vt::regionalSettings(d, t);
    EXPECT_EQ(d, c.decimal) << c.locale;
    EXPECT_EQ(t, c.thousands) << c.locale << ": the narrow no-break space is a blank";
  }
  vt::set_settings(saved);
}

}  // namespace
