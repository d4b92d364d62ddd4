#include "vt/kernel/locale.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <memory>

#include "vt/latin1.h"
#include "vt/settings.h"

namespace vt {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

icu::Locale locale_for(LocaleUse use) {
  std::string name = settings().get_or("system.locale", "");
  if (name.empty()) name = env("LC_ALL");
  if (name.empty()) name = env(use == LocaleUse::Time ? "LC_TIME" : "LC_MONETARY");
  if (name.empty()) name = env("LANG");
  const auto cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  if (name.empty() || name == "C" || name == "POSIX") return icu::Locale("en_US_POSIX");
  icu::Locale loc = icu::Locale::createCanonical(name.c_str());
  if (loc.isBogus()) return icu::Locale("en_US_POSIX");
  return loc;
}

std::string to_latin1(const icu::UnicodeString& u) {
  std::string utf8;
  u.toUTF8String(utf8);
  return utf8_to_latin1_lossy(utf8);
}

}  // namespace

std::string system_locale_name(LocaleUse use) { return locale_for(use).getName(); }

int system_first_day_of_week() {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(locale_for(LocaleUse::Time), st));
  if (U_FAILURE(st) || !cal) return 1;
  const int d = static_cast<int>(cal->getFirstDayOfWeek(st));
  return U_FAILURE(st) || d < 1 || d > 7 ? 1 : d;
}

std::string system_short_date_pattern() {
  std::unique_ptr<icu::DateFormat> df(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale_for(LocaleUse::Time)));
  auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(df.get());
  if (!sdf) return "dd/MM/yy";
  icu::UnicodeString p;
  sdf->toPattern(p);
  return to_latin1(p);
}

std::string system_short_date(Date d) {
  if (d.empty()) return {};
  const icu::Locale loc = locale_for(LocaleUse::Time);
  std::unique_ptr<icu::DateFormat> df(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc));
  UErrorCode st = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), loc, st);
  if (!df || U_FAILURE(st)) return d.iso();
  cal->setGregorianChange(-8.64e15, st);  // proleptic: no Julian days before 1582
  df->adoptCalendar(cal.release());
  static const std::int32_t epoch = Date::ymd(1970, 1, 1).serial();
  const UDate when = static_cast<double>(d.serial() - epoch) * U_MILLIS_PER_DAY;
  icu::UnicodeString out;
  df->format(when, out);
  return to_latin1(out);
}

bool system_monetary_separators(std::string& decimal_mark, std::string& thousands) {
  UErrorCode st = U_ZERO_ERROR;
  icu::DecimalFormatSymbols sym(locale_for(LocaleUse::Monetary), st);
  if (U_FAILURE(st)) return false;
  auto clean = [](const icu::UnicodeString& u) {
    icu::UnicodeString kept;
    for (int32_t i = 0; i < u.length();) {
      const UChar32 c = u.char32At(i);
      if (!u_isUWhiteSpace(c) && !u_isspace(c) && c != 0) kept.append(c);
      i += U16_LENGTH(c);
    }
    return to_latin1(kept);
  };
  decimal_mark = clean(sym.getSymbol(icu::DecimalFormatSymbols::kMonetarySeparatorSymbol));
  thousands = clean(sym.getSymbol(icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol));
  return true;
}

}  // namespace vt
