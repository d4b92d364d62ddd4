#include <gtest/gtest.h>

#include <vector>

#include "vt/context.h"
#include "vt/kernel/locale.h"
#include "vt/kernel/periods.h"
#include "vt/settings.h"

namespace {

vt::Date D(int y, int m, int d) { return vt::Date::ymd(y, m, d); }

// Installs settings with a system locale for the test's duration.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : saved_(vt::settings()) {
    vt::Settings s;
    s.use_environment(false);
    s.set("system.locale", name);
    vt::set_settings(s);
  }
  ~LocaleScope() { vt::set_settings(saved_); }

 private:
  vt::Settings saved_;
};

std::vector<std::pair<vt::Date, vt::Date>> weeks(vt::Date s, vt::Date e, int first) {
  std::shared_ptr<vt::array> list;
  int n = -1;
  EXPECT_EQ(vt::semanasPeriodo(s, e, first, list, n), n);
  std::vector<std::pair<vt::Date, vt::Date>> out;
  for (int r = 1; r <= n; ++r) out.emplace_back(list->get(r, 1).date(), list->get(r, 2).date());
  return out;
}

TEST(SemanasPeriodo, PartsLieInOneWeekAndOneMonth) {
  using W = std::vector<std::pair<vt::Date, vt::Date>>;
  EXPECT_EQ(weeks(D(2002, 7, 31), D(2002, 8, 6), 2),
            (W{{D(2002, 7, 31), D(2002, 7, 31)}, {D(2002, 8, 1), D(2002, 8, 4)}, {D(2002, 8, 5), D(2002, 8, 6)}}));
  EXPECT_EQ(weeks(D(2002, 7, 31), D(2002, 8, 6), 1),
            (W{{D(2002, 7, 31), D(2002, 7, 31)}, {D(2002, 8, 1), D(2002, 8, 3)}, {D(2002, 8, 4), D(2002, 8, 6)}}));
  EXPECT_EQ(weeks(D(2002, 8, 6), D(2002, 8, 6), 2), (W{{D(2002, 8, 6), D(2002, 8, 6)}}));
  EXPECT_EQ(weeks(D(9999, 12, 30), D(9999, 12, 31), 1), (W{{D(9999, 12, 30), D(9999, 12, 31)}}));
  EXPECT_TRUE(weeks(D(2002, 8, 7), D(2002, 8, 6), 2).empty());
  EXPECT_TRUE(weeks(vt::Date(), D(2002, 8, 6), 2).empty()) << "an empty start";
  EXPECT_TRUE(weeks(D(2002, 8, 6), vt::Date(), 2).empty()) << "an empty end";

  std::shared_ptr<vt::array> list;
  int n = 0;
  vt::semanasPeriodo(D(2002, 1, 1), D(2002, 12, 31), 2, list, n);
  EXPECT_EQ(list->columns(), 2);
  EXPECT_GE(list->rows(), n);
  // cover the year without gaps, every part inside one month and one week
  vt::Date next = D(2002, 1, 1);
  for (int r = 1; r <= n; ++r) {
    const vt::Date s = list->get(r, 1).date(), e = list->get(r, 2).date();
    ASSERT_EQ(s, next);
    ASSERT_EQ(s.month(), e.month());
    ASSERT_LT(e.minus(s), 7);
    if (e.dow() != 1 && r < n) {
      ASSERT_EQ(e.add_days(1).day(), 1) << "a part ends on Sunday or a month's end";
    }
    next = e.add_days(1);
  }
  EXPECT_EQ(next, D(2003, 1, 1));
}

TEST(SemanasPeriodo, SystemFirstDayComesFromTheLocale) {
  {
    LocaleScope l("de_DE");
    EXPECT_EQ(vt::system_first_day_of_week(), 2);
    EXPECT_EQ(weeks(D(2002, 8, 1), D(2002, 8, 6), 0).size(), 2u) << "Thu-Sun, Mon-Tue";
  }
  {
    LocaleScope l("en_US");
    EXPECT_EQ(vt::system_first_day_of_week(), 1);
    EXPECT_EQ(weeks(D(2002, 8, 1), D(2002, 8, 6), 0).size(), 2u) << "Thu-Sat, Sun-Tue";
    EXPECT_EQ(weeks(D(2002, 8, 1), D(2002, 8, 6), 0)[0].second, D(2002, 8, 3));
  }
}

TEST(PeriodoEnPeriodo, Intersections) {
  struct Case {
    vt::Date s1, e1, s2, e2, ws, we;
  } cases[] = {
      {D(2002, 1, 1), D(2002, 6, 30), D(2002, 3, 1), vt::Date(), D(2002, 3, 1), D(2002, 6, 30)},
      {D(2002, 1, 1), vt::Date(), D(2002, 3, 1), vt::Date(), vt::Date(), vt::Date()},
      {D(2002, 1, 1), D(2002, 1, 31), D(2002, 2, 1), D(2002, 2, 28), vt::Date(), vt::Date()},
      {D(2002, 1, 1), D(2002, 1, 31), D(2002, 1, 31), D(2002, 2, 28), D(2002, 1, 31), D(2002, 1, 31)},
      {vt::Date(), D(2002, 5, 1), D(2002, 3, 1), D(2002, 9, 1), D(2002, 3, 1), D(2002, 5, 1)},
  };
  for (const auto& c : cases) {
    vt::Date rs = D(2000, 1, 1), re = D(2000, 1, 1);
    EXPECT_EQ(vt::periodoEnPeriodo(c.s1, c.e1, c.s2, c.e2, rs, re), !c.ws.empty());
    EXPECT_EQ(rs, c.ws) << c.s1.iso() << " " << c.s2.iso();
    EXPECT_EQ(re, c.we) << c.s1.iso() << " " << c.s2.iso();
  }
}

TEST(DiasEnPeriodo, CountsInsideTheWindowOnceOrEveryTime) {
  const vt::Date ws = D(2002, 1, 1), we = D(2002, 1, 31);
  auto once = vt::diasEnPeriodo(ws, we, false);
  vt::agregarPeriodo(*once, D(2002, 1, 10), D(2002, 1, 20));
  vt::agregarPeriodo(*once, D(2002, 1, 15), D(2002, 1, 25));
  EXPECT_EQ(vt::diasPeriodo(*once), 16);
  EXPECT_EQ(once->addPeriodo(D(2002, 2, 1), D(2002, 2, 10)), 0);
  EXPECT_EQ(once->addPeriodo(D(2001, 12, 25), D(2002, 1, 2)), 2) << "clipped to the window";
  EXPECT_EQ(once->getDias(), 18);

  vt::DiasEnPeriodo every(ws, we, true);
  every.addPeriodo(D(2002, 1, 10), D(2002, 1, 20));
  every.addPeriodo(D(2002, 1, 15), D(2002, 1, 25));
  EXPECT_EQ(every.getDias(), 22);

  // the union: a period that covers two counted ones and more
  vt::DiasEnPeriodo u(ws, we, false);
  u.addPeriodo(D(2002, 1, 1), D(2002, 1, 10));
  u.addPeriodo(D(2002, 1, 5), D(2002, 1, 15));
  u.addPeriodo(D(2002, 1, 1), D(2002, 1, 20));
  EXPECT_EQ(u.getDias(), 20);
  EXPECT_EQ(u.topep, 1);
  EXPECT_EQ(u.periodos->get(1, 1).date(), D(2002, 1, 1));
  EXPECT_EQ(u.periodos->get(1, 2).date(), D(2002, 1, 20));
  u.addPeriodo(D(2002, 1, 25), D(2002, 1, 26));
  u.addPeriodo(D(2002, 1, 22), D(2002, 1, 22));
  u.addPeriodo(D(2002, 1, 21), D(2002, 1, 31));
  EXPECT_EQ(u.getDias(), 31);

  vt::DiasEnPeriodo nowin(vt::Date(), D(2002, 1, 5), false);
  EXPECT_TRUE(nowin.dfch.empty());
  EXPECT_TRUE(nowin.hfch.empty()) << "no window without a start";
  EXPECT_EQ(nowin.addPeriodo(D(2002, 3, 1), D(2002, 3, 31)), 31);
  EXPECT_EQ(nowin.addPeriodo(D(2002, 3, 1), vt::Date()), 0) << "an unbounded period cannot be counted";
  vt::DiasEnPeriodo open(D(2002, 1, 1), vt::Date(), false);
  EXPECT_EQ(open.addPeriodo(D(2001, 1, 1), D(2002, 12, 31)), 365) << "a window without an end";
}

// Checks the union count against a day-by-day count over many random periods.
TEST(DiasEnPeriodo, UnionMatchesADayByDayCount) {
  unsigned seed = 12345;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  for (int round = 0; round < 200; ++round) {
    const vt::Date base = D(2000, 1, 1);
    vt::DiasEnPeriodo c(base.add_days(10), base.add_days(80), false);
    std::vector<bool> day(100, false);
    for (int k = 0; k < 8; ++k) {
      const int a = rnd(100), b = a + rnd(30);
      c.addPeriodo(base.add_days(a), base.add_days(b));
      for (int d = std::max(a, 10); d <= std::min(b, 80); ++d) day[static_cast<std::size_t>(d)] = true;
    }
    long long want = 0;
    for (bool b : day) want += b;
    ASSERT_EQ(c.getDias(), want) << "round " << round;
  }
}

TEST(Xaammdd, DifferencesAndTheDayBorrowRule) {
  struct Case {
    vt::Date s, e;
    int y, m, d;
  } cases[] = {
      {D(2000, 3, 15), D(2002, 3, 20), 2, 0, 5},   {D(2002, 1, 10), D(2002, 5, 20), 0, 4, 10},
      {D(2002, 1, 31), D(2002, 3, 1), 0, 1, 1},  // 31 Jan + 1 month = 28 Feb
      {D(2004, 1, 31), D(2004, 3, 1), 0, 1, 1},  // 29 Feb in a leap year
      {D(2002, 1, 31), D(2002, 2, 28), 0, 0, 28},  {D(2002, 3, 20), D(2003, 3, 10), 0, 11, 18},
      {D(2002, 5, 20), D(2003, 2, 10), 0, 8, 21},  {D(2002, 5, 10), D(2003, 2, 20), 0, 9, 10},
      {D(2000, 2, 29), D(2001, 2, 28), 0, 11, 30}, {D(2002, 6, 1), D(2002, 6, 1), 0, 0, 0},
  };
  for (const auto& c : cases) {
    int y = -1, m = -1, d = -1;
    ASSERT_TRUE(vt::xaammdd(c.s, c.e, y, m, d));
    EXPECT_EQ(y, c.y) << c.s.iso() << " " << c.e.iso();
    EXPECT_EQ(m, c.m) << c.s.iso() << " " << c.e.iso();
    EXPECT_EQ(d, c.d) << c.s.iso() << " " << c.e.iso();
  }
  EXPECT_EQ(vt::xdifanios(D(2000, 3, 15), D(2002, 3, 20)), 2);
  EXPECT_EQ(vt::xdifmeses(D(2002, 1, 10), D(2002, 5, 20)), 4);
  EXPECT_EQ(vt::xdifdias(D(2002, 1, 10), D(2002, 5, 20)), 10);
  int y = 7, m = 7, d = 7;
  EXPECT_FALSE(vt::xaammdd(D(2002, 1, 2), D(2002, 1, 1), y, m, d));
  EXPECT_FALSE(vt::xaammdd(vt::Date(), D(2002, 1, 1), y, m, d));
  EXPECT_EQ(y + m + d, 21) << "nothing written";
  EXPECT_EQ(vt::xdifdias(D(2002, 1, 2), D(2002, 1, 1)), 0);
}

// Every day of the calendar: the difference to a few later dates rebuilds
// the later date, its parts stay in range, and the texts read back.
TEST(Xaammdd, EveryDayFromYear100To9999) {
  const int spans[] = {1, 27, 31, 59, 366, 1461};
  long long checked = 0;
  for (vt::Date s = vt::Date::min(); !s.empty(); s = s.add_days(1)) {
    for (int span : spans) {
      const vt::Date e = s.add_days(span);
      if (e.empty()) continue;
      int y, m, d;
      ASSERT_TRUE(vt::xaammdd(s, e, y, m, d));
      ASSERT_TRUE(m >= 0 && m <= 11 && d >= 0 && d <= 30 && y >= 0) << s.iso() << " " << e.iso();
      ASSERT_EQ(vt::add_months_clamped(s, y * 12 + m).add_days(d), e) << s.iso() << " " << e.iso();
      ++checked;
    }
    const std::string t = vt::dtosx(s);
    ASSERT_EQ(vt::Date::ymd(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2))), s);
    ASSERT_EQ(vt::xdtoc(s, 1), t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2));
  }
  EXPECT_GT(checked, 3600000 * 5LL);
}

TEST(DateTexts, FixedAndSystemForms) {
  vt::ContextScope scope;
  vt::rt().set.date_format = vt::DateFormat::British;
  vt::rt().set.hours = 24;
  EXPECT_EQ(vt::dtosx(D(2002, 3, 5)), "2002-03-05");
  EXPECT_EQ(vt::dtosx(D(100, 1, 1)), "0100-01-01");
  EXPECT_EQ(vt::dtosx(vt::Date()), "");
  EXPECT_EQ(vt::xttoc(vt::DateTime::of(2002, 3, 5, 14, 7, 9)), "020305140709");
  EXPECT_EQ(vt::xttoc(vt::DateTime::of(1999, 12, 31, 0, 0, 0)), "991231000000");
  EXPECT_EQ(vt::xdtoc(D(2002, 3, 5), 1), "20020305");
  EXPECT_EQ(vt::xdtoc(D(2002, 3, 5), 0), "05/03/02");
  {
    LocaleScope l("en_US");
    EXPECT_EQ(vt::ttocx(vt::DateTime::of(2002, 3, 5, 14, 7, 9)), "3/5/02 14:07");
    vt::rt().set.hours = 12;
    EXPECT_EQ(vt::ttocx(vt::DateTime::of(2002, 3, 5, 14, 7, 9)), "3/5/02 02:07 PM");
    vt::rt().set.hours = 24;
  }
  {
    LocaleScope l("de_DE");
    EXPECT_EQ(vt::ttocx(vt::DateTime::of(2002, 3, 5, 14, 7, 9)), "05.03.02 14:07");
    EXPECT_EQ(vt::system_short_date(D(1200, 3, 5)), "05.03.00") << "proleptic calendar";
  }
  EXPECT_TRUE(vt::rt().set.seconds_on) << "the seconds setting is left as it was";
  EXPECT_EQ(vt::ttocx(vt::DateTime()), "");
}

}  // namespace
