#include "vt/messages/dates.h"

#include <cmath>
#include <cstdio>

#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/latin1.h"

namespace vt {
namespace {

// A number right-aligned in 4 characters with blanks turned into "0", of
// which the last `n` are kept: month 7 -> "07", year 2005 -> "05"/"2005".
std::string part(int v, int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%4d", v);
  std::string s(b);
  for (char& c : s)
    if (c == ' ') c = '0';
  return s.substr(s.size() - static_cast<std::size_t>(n));
}

std::string two(int v) { return part(v, 2); }

// An integer argument: present only when the value is a whole number in int range.
bool int_arg(const Value& v, int& out) {
  if (!v.is_number()) return false;
  const double x = v.number();
  if (!std::isfinite(x) || x < -2147483648.0 || x > 2147483647.0) return false;
  out = static_cast<int>(std::trunc(x));
  return true;
}

Date as_date(const Value& v) {
  if (v.is_date()) return v.date();
  if (v.is_datetime()) return v.datetime().date();
  return {};
}

// The year/month/day with the day stepped down until it exists; empty when
// the year leaves 100..9999.
Date clamped(long long y, long long m, int d) {
  if (y < kMinYear || y > kMaxYear) return {};
  const int yi = static_cast<int>(y), mi = static_cast<int>(m);
  const int last = days_in_month(yi, mi);
  return Date::ymd(yi, mi, d > last ? last : d);
}

// The language by the beginning of the (already lower-cased) code.
enum class Lang { Spa, Por, Ita, Eng };
Lang lang_of(std::string_view code) {
  if (code.starts_with("spa")) return Lang::Spa;
  if (code.starts_with("por")) return Lang::Por;
  if (code.starts_with("ita")) return Lang::Ita;
  return Lang::Eng;
}

// Latin-1 literals: \xE9 e acute, \xED i acute, \xE7 c cedilla.
constexpr const char* kDays[4][7] = {
    {"Domingo", "Lunes", "Martes", "Mi\xE9rcoles", "Jueves", "Viernes", "Sabado"},
    {"Domingo", "Segunda", "Terca", "Quarta", "Quinta", "Sexta", "Sabado"},
    {"Domenica", "Luned\xED", "Marted\xED", "Mercoled\xED", "Gioved\xED", "Venerd\xED", "Sabato"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
};

constexpr const char* kMonths[4][12] = {
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Setiembre", "Octubre", "Noviembre",
     "Diciembre"},
    {"Janeiro", "Fevereiro", "Mar\xE7o", "Abril", "Maio", "Junho", "Julho", "Agosto", "Setembro", "Outubro", "Novembro",
     "Dezembro"},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre", "Ottobre",
     "Novembre", "Dicembre"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
};

}  // namespace

void qo_yrlmt(int century, int rollover) {
  RuntimeSettings& s = rt().set;
  if (s.century != century || s.rollover != rollover) {
    s.century = century;
    s.rollover = rollover;
  }
}

Date qoctod(std::string_view format, std::string_view text, const Value& unused) {
  (void)unused;
  // A copy of the settings: the order and century display of the caller stay.
  RuntimeSettings s = rt().set;
  if (!format.empty()) {
    switch (upper(format[0])) {
      case 'D': s.date_format = DateFormat::Dmy; break;
      case 'M': s.date_format = DateFormat::Mdy; break;
      case 'Y': s.date_format = DateFormat::Ymd; break;
      default: break;
    }
    // The separator of the caller's format stays the one expected in the text;
    // ctod accepts any separator between the groups anyway.
  }
  const bool four = format.find('4') != std::string_view::npos;
  if (four) {
    // Four-digit years: the year is taken as written, so a short one is a
    // year before 100, which is no date of the run time.
    const std::string t = alltrim(text);
    std::size_t groups = 0, last_len = 0, i = 0;
    std::size_t year_len = 0;
    while (i < t.size()) {
      while (i < t.size() && !is_digit(t[i])) ++i;
      const std::size_t b = i;
      while (i < t.size() && is_digit(t[i])) ++i;
      if (i > b) {
        ++groups;
        last_len = i - b;
        const bool year_first = s.order() == DateOrder::YMD;
        if ((year_first && groups == 1) || (!year_first && groups == 3)) year_len = last_len;
      }
    }
    if (groups == 3 && year_len <= 2) return {};
  }
  return ctod(text, s);
}

std::string qodtoc(const Value& date, const Value& type, const Value& separator) {
  const Date d = as_date(date);
  int t = -1;
  if (!int_arg(type, t) || type.number() != std::trunc(type.number()) || t < 0 || t > 6) {
    RuntimeSettings s = rt().set;
    s.century_on = false;
    return dtoc(d, s);
  }
  const std::string sep = separator.is_text() ? separator.text() : "/";
  const int y = d.year(), m = d.month(), dd = d.day();  // zeros for the empty date
  switch (t) {
    case 0: return part(y, 4) + sep + two(m) + sep + two(dd);
    case 1: return two(m) + sep + two(dd) + sep + part(y, 2);
    case 2: return two(dd) + sep + two(m) + sep + part(y, 2);
    case 3: return two(m) + sep + two(dd) + sep + part(y, 4);
    case 4: return two(dd) + sep + two(m) + sep + part(y, 4);
    case 5: return part(y, 2) + sep + two(m) + sep + two(dd);
    default: return part(y, 4) + sep + two(m) + sep + two(dd);
  }
}

std::string qodtttoc(const Value& value, const Value& date_digits, const Value& time_digits, const Value& ampm,
                     const Value& date_format, const Value& separator) {
  DateTime t;
  if (value.is_datetime()) {
    t = value.datetime();
  } else if (value.is_date()) {
    t = DateTime::of(value.date());
  } else {
    return "";
  }
  if (t.empty()) return "";

  int dd = 10, td = 8;
  if (!int_arg(date_digits, dd)) dd = 10;
  if (!int_arg(time_digits, td)) td = 8;
  if (dd == 0 && td == 0) {
    dd = 10;
    td = 8;
  }

  bool twelve;
  int ap = 0;
  if (int_arg(ampm, ap)) {
    twelve = ap == 1;
  } else {
    twelve = rt().set.hours == 12;
  }

  int hour = t.hour();
  std::string suffix;
  if (twelve) {
    // Midnight is 12 AM and noon 12 PM: the run time reads both back to the
    // same time of day.
    suffix = hour < 12 ? "AM" : "PM";
    hour %= 12;
    if (hour == 0) hour = 12;
  }

  std::string time;
  switch (td) {
    case 2: time = two(hour); break;
    case 5: time = two(hour) + ":" + two(t.minute()); break;
    case 8: time = two(hour) + ":" + two(t.minute()) + ":" + two(t.second()); break;
    default: break;
  }

  const std::string sep = separator.is_text() ? separator.text() : "/";
  const Date d = t.date();
  std::string date;
  int fmt = 0;
  if (!int_arg(date_format, fmt)) {
    const std::string dm =
        rt().set.order() == DateOrder::MDY ? two(d.month()) + sep + two(d.day()) : two(d.day()) + sep + two(d.month());
    if (dd == 8) date = dm + sep + part(d.year(), 2);
    else if (dd == 10) date = dm + sep + part(d.year(), 4);
  } else if (dd != 0) {
    const std::string y = part(d.year(), dd == 8 ? 2 : 4);
    const std::string m = two(d.month()), day = two(d.day());
    switch (fmt) {
      case 0:
      case 1: date = y + sep + m + sep + day; break;
      case 2: date = m + sep + day + sep + y; break;
      case 3: date = day + sep + m + sep + y; break;
      default: break;
    }
  }

  if (date.empty()) return time + suffix;
  return date + " " + time + suffix;
}

Date qofeom(Date d) {
  if (d.empty()) return {};
  return Date::ymd(d.year(), d.month(), days_in_month(d.year(), d.month()));
}

Date qofaddmt(Date d, long long months) {
  if (d.empty()) return {};
  // Month numbers counted from 0 so that the carry is a plain division; the
  // bounds keep the sum far from overflow.
  if (months > 1'000'000 || months < -1'000'000) return {};
  const long long total = static_cast<long long>(d.year()) * 12 + (d.month() - 1) + months;
  long long y = total / 12, m0 = total % 12;
  if (m0 < 0) {
    m0 += 12;
    --y;
  }
  return clamped(y, m0 + 1, d.day());
}

Date qofaddyr(Date d, long long years) {
  if (d.empty()) return {};
  if (years > 100'000 || years < -100'000) return {};
  return clamped(static_cast<long long>(d.year()) + years, d.month(), d.day());
}

std::string qofcdow(Date d, std::string_view language) {
  if (d.empty()) return std::string(9, ' ');
  const Lang l = lang_of(lower(alltrim(language)));
  return padr(kDays[static_cast<int>(l)][d.dow() - 1], 9);
}

std::string qofcmnth(Date d, std::string_view language) {
  if (d.empty()) return std::string(9, ' ');
  const Lang l = lang_of(lower(language));
  return padr(kMonths[static_cast<int>(l)][d.month() - 1], 9);
}

}  // namespace vt
