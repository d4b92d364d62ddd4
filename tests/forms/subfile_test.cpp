// The subfile grids on the scripted host: how many rows LoadRec is asked
// for, the row-change protocol and its veto, column validation, sorting
// (ties, the transaction grid's refusal, paging in the sort order), row
// deletion and the insert row, the refresh that keeps the row, the mode of
// the transaction grid, the subfile table's life and the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_host.h"
#include "fixture.h"
#include "grid_fixture.h"
#include "vt/context.h"
#include "vt/forms/subfile.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/messages/statusline.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace vt::forms::test {
namespace {

std::string join(const std::vector<std::string>& t) {
  std::string s;
  for (const auto& e : t) s += (s.empty() ? "" : " ") + e;
  return s;
}

template <class G>
class GridTest : public FormsTest {
 protected:
  void make(int rows, double high) {
    data_ = make_rows(rows);
    f_ = std::make_unique<GridForm<G>>(&data_, high);
    h_ = std::make_unique<FakeHost>(*f_);
    h_->bind_views();
    f_->Create();
    f_->window_activated();
  }
  void TearDown() override {
    h_.reset();
    f_.reset();
    lt::session().close_all();
  }
  G& g() { return *f_->grid; }
  bool key(int code, int mods = 0) { return h_->key(make_key(code, mods)); }
  std::vector<DataRow> data_;
  std::unique_ptr<GridForm<G>> f_;
  std::unique_ptr<FakeHost> h_;
};

using PanelTest = GridTest<PanelGrid>;
using TrnTest = GridTest<TrnGrid>;

// ---- Paging ------------------------------------------------------------------------

TEST_F(PanelTest, LoadRecIsAskedOnlyForWhatIsShown) {
  struct Row {
    const char* what;
    double high;
    int rows;
    const char* keys;  // D down, P PgDn, E Ctrl+End, U up
    int loaded;        // records in the subfile after the keys
    int active;
  } rows[] = {
      // 10.5 rows high: the first row and 10 more.
      {"first load", 10.5, 1000, "", 11, 1},
      // Row 2 + 10.5 > 11 loaded: one more screenful (ceil 10.5 = 11).
      {"down near the end loads a screenful", 10.5, 1000, "D", 22, 2},
      {"down inside what is loaded loads nothing more", 10.5, 1000, "DDD", 22, 4},
      {"page down", 10.5, 1000, "P", 22, 11},
      {"two pages down", 10.5, 1000, "PP", 33, 21},
      {"moving up loads nothing", 10.5, 1000, "PUU", 22, 9},
      {"ctrl+end: the last row loaded and a screenful", 10.5, 1000, "E", 22, 11},
      {"the data ends", 10.5, 15, "PPPP", 15, 15},
      {"an exact screenful", 10.0, 1000, "", 10, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    make(r.rows, r.high);
    g().LoadObj(3);
    h_->click(g());
    for (const char* k = r.keys; *k; ++k) {
      switch (*k) {
        case 'D': key(key::Down); break;
        case 'U': key(key::Up); break;
        case 'P': key(key::PgDn); break;
        case 'E': (void)g().MoveKey(key::CtrlEnd); break;
      }
    }
    EXPECT_EQ(f_->grid->loaded(), r.loaded);
    EXPECT_EQ(g().RowCount(), r.loaded);
    EXPECT_EQ(g().ActiveRow(), r.active);
    EXPECT_EQ(g().qo_all_loaded, r.rows == 15);
    TearDown();
  }
}

TEST_F(PanelTest, DownOnTheLastLoadedRowLoadsBeforeMoving) {
  make(100, 4.0);
  g().LoadObj(3);
  h_->click(g());
  ASSERT_EQ(g().RowCount(), 4);
  for (int i = 0; i < 3; ++i) key(key::Down);
  EXPECT_EQ(g().ActiveRow(), 4);
  EXPECT_EQ(g().RowCount(), 8);  // near the end: one screenful more
  for (int i = 0; i < 10; ++i) key(key::Down);
  EXPECT_EQ(g().ActiveRow(), 14);
  EXPECT_GE(g().RowCount(), 14);
  EXPECT_LE(g().RowCount(), 14 + 8);
}

TEST_F(PanelTest, ScrollingToTheEndLoadsTheNextScreenful) {
  make(100, 5.0);
  g().LoadObj(3);
  ASSERT_EQ(g().RowCount(), 5);
  g().Scrolled(1);
  EXPECT_EQ(g().RowCount(), 10);
  g().Scrolled(2);  // up: nothing more
  EXPECT_EQ(g().RowCount(), 10);
  EXPECT_TRUE(g().qo_restore_after_load);
}

// ---- The row-change protocol --------------------------------------------------------

TEST_F(PanelTest, RowVetoKeepsTheUserOnTheRow) {
  make(50, 10.0);
  g().LoadObj(3);
  h_->click(g());
  ASSERT_EQ(f_->ActiveControl(), g().nombre->grid ? static_cast<QOControl*>(g().code) : nullptr);
  g().nombre->rule = [](RuleBox& b) { return b.view().value().text()[0] != 'X'; };
  ASSERT_TRUE(g().MoveTo(1, 2, false));  // to the second column of row 1
  g().nombre->view().set_value(Value("X no vale"));
  f_->user_change(*g().nombre);
  f_->trace.clear();
  EXPECT_TRUE(key(key::Down));
  // Vetoed: still row 1, the focus back on the failing column, no hook ran.
  EXPECT_EQ(g().ActiveRow(), 1);
  EXPECT_EQ(g().ActiveColumn(), 2);
  EXPECT_EQ(f_->ActiveControl(), g().nombre);
  EXPECT_TRUE(g().qo_validfailed);
  EXPECT_EQ(join(f_->trace), "X:colnombre");
  // The cell holds what the user typed; fixed, the move goes on.
  EXPECT_EQ(g().Cell(1, 2), Value("X no vale" + std::string(111, ' ')));
  g().nombre->view().set_value(Value("bien"));
  f_->user_change(*g().nombre);
  f_->trace.clear();
  EXPECT_TRUE(key(key::Down));
  EXPECT_EQ(g().ActiveRow(), 2);
  EXPECT_EQ(join(f_->trace), "V:colnombre V:colextra BeforeRowChange OnLineActivate:2");
  EXPECT_TRUE(g().qo_can_changerow);
  EXPECT_EQ(g().qo_old_row, 2);
  EXPECT_EQ(g().qo_lastvld1, 0);
}

TEST_F(PanelTest, MovesThatGoNowhereAskNothing) {
  make(3, 10.0);
  g().LoadObj(3);
  h_->click(g());
  ASSERT_TRUE(g().qo_all_loaded);
  struct Row {
    const char* what;
    std::function<void()> act;
    int row;
  } rows[] = {
      {"up on row 1", [&] { key(key::Up); }, 1},
      {"ctrl+home on row 1", [&] { (void)g().MoveKey(key::CtrlHome); }, 1},
      {"a click below the last row", [&] { g().CellPress(9, 1, 30, 150); }, 1},
      {"to the last row", [&] { (void)g().MoveKey(key::CtrlEnd); }, 3},
      {"down on the last row", [&] { key(key::Down); }, 3},
      {"pgdn on the last row", [&] { key(key::PgDn); }, 3},
      {"ctrl+end on the last row", [&] { (void)g().MoveKey(key::CtrlEnd); }, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    f_->trace.clear();
    r.act();
    EXPECT_EQ(g().ActiveRow(), r.row);
    EXPECT_TRUE(g().qo_can_changerow);  // the next real change still validates
  }
  // Only the real move validated and ran the hook.
  f_->trace.clear();
  key(key::Up);
  EXPECT_EQ(g().ActiveRow(), 2);
  EXPECT_EQ(join(f_->trace), "V:colcodigo V:colnombre V:colextra BeforeRowChange OnLineActivate:2");
}

TEST_F(PanelTest, ColumnValidationFollowsTheColumnsInOrder) {
  make(5, 10.0);
  g().LoadObj(3);
  h_->click(g());
  EXPECT_EQ(g().ActiveColumn(), 1);
  struct Row {
    const char* what;
    std::function<void()> act;
    const char* trace;
    int column;
    int lastvld1;
  } rows[] = {
      {"tab validates the column left", [&] { key(key::Tab); }, "V:colcodigo", 2, 1},
      {"enter acts as tab", [&] { key(key::Enter); }, "V:colnombre", 3, 2},
      {"shift+tab validates nothing", [&] { key(key::BackTab, kShift); }, "", 2, 1},
      {"a click two columns on validates those passed",
       [&] {
         g().qo_lastvld1 = 0;
         g().CellPress(1, 3, 30, 60);
       },
       "V:colcodigo V:colnombre", 3, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    f_->trace.clear();
    r.act();
    EXPECT_EQ(join(f_->trace), r.trace);
    EXPECT_EQ(g().ActiveColumn(), r.column);
    EXPECT_EQ(g().qo_lastvld1, r.lastvld1);
    EXPECT_EQ(f_->ActiveControl(), g().column(r.column).control.get());
  }
  // A failing column whose control cannot take the focus sends it to the
  // nearest enabled column before it.
  g().qo_lastvld1 = 0;
  g().nombre->rule = [](RuleBox&) { return false; };
  g().nombre->view().set_enabled(false);
  f_->trace.clear();
  EXPECT_FALSE(g().GridValidObj(g().ColumnCount() + 1));
  EXPECT_EQ(join(f_->trace), "V:colcodigo X:colnombre");
  EXPECT_EQ(f_->ActiveControl(), g().code);
  EXPECT_EQ(g().qo_lastvld1, 0);
  // Tab on the last column goes to the next row's first column.
  g().nombre->rule = nullptr;
  g().nombre->view().set_enabled(true);
  ASSERT_TRUE(g().MoveTo(1, 3, false));
  key(key::Tab);
  EXPECT_EQ(g().ActiveRow(), 2);
  EXPECT_EQ(g().ActiveColumn(), 1);
}

TEST_F(PanelTest, ToSetFocusEnabledSkipsDisabledColumns) {
  make(2, 5.0);
  g().nombre->view().set_enabled(false);
  g().extra->qo_noacc_cond = true;
  struct Row {
    int from, skip, want;
  } rows[] = {
      {2, 1, 3},   // forward inside the grid: the no-accept condition is not looked at
      {3, -1, 1},  // backward it is
      {9, 1, 1},   // from outside: it is, and the search starts at column 1
      {0, -1, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(g().ToSetFocusEnabled(r.from, r.skip), r.want) << r.from << "," << r.skip;
  f_->qo_setfocus_allowed = false;
  EXPECT_EQ(g().ToSetFocusEnabled(1, 1), -1);
}

// ---- Sorting ----------------------------------------------------------------------------

std::vector<int> codes(CQoSubFile& g) {
  std::vector<int> v;
  for (int r = 1; r <= g.RowCount(); ++r) v.push_back(static_cast<int>(g.Cell(r, 1).number()));
  return v;
}

TEST_F(PanelTest, HeaderClicksSortAscendingDescendingAscendingWithTies) {
  make(6, 10.0);
  data_ = {{1, "pera"}, {2, "banana"}, {3, "pera"}, {4, "abeja"}, {5, "banana"}, {6, "zorro"}};
  g().LoadObj(3);
  ASSERT_TRUE(g().qo_all_loaded);
  QOHeader& h = g().column(2).Header1;
  h.Click();  // no attribute: nothing
  EXPECT_EQ(codes(g()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  h.qo_attname = "NOMBRE";
  struct Step {
    const char* order;
    std::vector<int> rows;
  } steps[] = {
      {"A", {4, 2, 5, 1, 3, 6}},  // ties in the order they were loaded
      {"D", {6, 3, 1, 5, 2, 4}},
      {"A", {4, 2, 5, 1, 3, 6}},
  };
  for (const Step& s : steps) {
    h.Click();
    EXPECT_EQ(g().qo_clicksortorder, s.order);
    EXPECT_EQ(codes(g()), s.rows) << s.order;
    EXPECT_EQ(g().ActiveRow(), 1);
    EXPECT_FALSE(g().qo_restore_after_load);
  }
  EXPECT_EQ(g().qo_sort_ix, g().qo_sfname + ".CDX");
  ASSERT_EQ(g().sf()->order(), "ITMPSORT");
  EXPECT_EQ(g().sf()->tags().front().expression, "LEFT(NOMBRE, 100)");
}

TEST_F(PanelTest, TextSortsOnItsFirstHundredCharacters) {
  make(3, 10.0);
  const std::string head(100, 'm');
  data_ = {{1, head + "z"}, {2, head + "a"}, {3, "a"}};
  g().LoadObj(3);
  ASSERT_TRUE(g().Sort("NOMBRE", Value("a")));
  EXPECT_EQ(codes(g()), (std::vector<int>{3, 1, 2}));  // 1 and 2 tie on 100 characters
  ASSERT_TRUE(g().Sort("CODIGO", Value(1)));
  EXPECT_EQ(codes(g()), (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(g().Sort("NOEXISTE", Value("A")));
}

TEST_F(PanelTest, PagingFollowsTheSortOrder) {
  for (bool data_sorts : {true, false}) {
    SCOPED_TRACE(data_sorts ? "the data is read in the order" : "everything is loaded first");
    make(100, 5.0);
    // Names in the reverse order of the codes.
    for (auto& r : data_) r.name = "n" + std::to_string(1000 - r.code);
    g().data_sorts = data_sorts;
    g().LoadObj(3);
    ASSERT_EQ(g().RowCount(), 5);
    g().column(2).Header1.qo_attname = "NOMBRE";
    g().column(2).Header1.Click();
    h_->click(g());
    for (int i = 0; i < 6; ++i) key(key::PgDn);
    // Every row shown is in the order, those loaded later after the others.
    std::vector<std::string> names;
    for (int r = 1; r <= g().RowCount(); ++r) names.push_back(vt::rtrim(g().Cell(r, 2).text()));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "n900");
    if (data_sorts) EXPECT_LT(g().RowCount(), 100);  // still paging
    else EXPECT_EQ(g().RowCount(), 100);
    TearDown();
  }
}

TEST_F(TrnTest, TransactionGridDoesNotSortOnAClick) {
  make(4, 10.0);
  g().LoadObj(3);
  g().column(2).Header1.qo_attname = "NOMBRE";
  g().column(2).Header1.Click();
  EXPECT_EQ(g().qo_clicksortorder, "");
  EXPECT_TRUE(g().sf()->order().empty());
}

// ---- Deleting and the insert row ----------------------------------------------------------

TEST_F(TrnTest, DeletingLinesAndTheInsertRow) {
  make(3, 10.0);
  g().LoadObj(3);
  ASSERT_EQ(g().RowCount(), 4);  // three lines and the insert row
  const std::int64_t insert = g().InsertRecord();
  EXPECT_EQ(g().RecordOf(4), insert);
  h_->click(g());
  // The insert row cannot be deleted.
  ASSERT_TRUE(g().MoveTo(4, 1, false));
  EXPECT_EQ(f_->qo_mode, "INS");
  EXPECT_FALSE(g().DeleteRow());
  EXPECT_EQ(g().RowCount(), 4);
  // The second-to-last row (the last line): the pointer goes to the row
  // before it, not to the insert row.
  ASSERT_TRUE(g().MoveTo(3, 1, false));
  EXPECT_TRUE(g().DeleteRow());
  EXPECT_EQ(g().RowCount(), 3);
  EXPECT_EQ(g().ActiveRow(), 2);
  EXPECT_EQ(g().Cell(2, 1), Value(2));
  EXPECT_EQ(g().qo_del_rec, 1);
  EXPECT_EQ(f_->qo_mode, "UPD");
  // The first line: the next one takes its place.
  ASSERT_TRUE(g().MoveTo(1, 1, false));
  EXPECT_TRUE(g().DeleteRow());
  EXPECT_EQ(g().Cell(1, 1), Value(2));
  // The only line left: the pointer rests on the insert row, never on the
  // deleted record.
  EXPECT_TRUE(g().DeleteRow());
  EXPECT_EQ(g().RowCount(), 1);
  EXPECT_EQ(g().ActiveRow(), 1);
  EXPECT_EQ(g().sf()->recno(), insert);
  EXPECT_FALSE(g().sf()->deleted());
  EXPECT_EQ(f_->qo_mode, "INS");
  EXPECT_EQ(g().sf()->reccount() - g().qo_del_rec, g().RowCount());
  // Deleted rows are not navigated.
  EXPECT_FALSE(g().MoveKey(key::Up));
}

TEST_F(PanelTest, SfWalksTheRowsShown) {
  make(5, 10.0);
  g().LoadObj(3);
  ASSERT_TRUE(g().MoveTo(2, 1, false));
  ASSERT_TRUE(g().DeleteRow());
  std::vector<int> seen;
  int end = 0;
  g().SF(8, end);
  while (end == 0) {
    seen.push_back(static_cast<int>(g().sf()->value(0).number()));
    g().SF(9, end);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
}

// ---- Refresh and position ------------------------------------------------------------------

TEST_F(PanelTest, RefreshKeepsTheRowAndLoadsAsFarAsIt) {
  make(200, 10.0);
  g().LoadObj(3);
  h_->click(g());
  for (int i = 0; i < 4; ++i) key(key::PgDn);
  key(key::Up);
  ASSERT_EQ(g().ActiveRow(), 40);
  g().QORefreshKeep();
  EXPECT_GE(g().RowCount(), 40);
  EXPECT_EQ(g().ActiveRow(), 40);
  EXPECT_EQ(g().Cell(40, 1), Value(40));
  EXPECT_EQ(g().qo_refreshkeeppos, -1);
  EXPECT_FALSE(f_->qo_refkeep);
  // Without keeping: back at the top with one screenful.
  g().QORefreshSf();
  EXPECT_EQ(g().ActiveRow(), 1);
  EXPECT_EQ(g().RowCount(), 10);
}

TEST_F(PanelTest, SavedPositionBeyondTheRowsIsIgnored) {
  make(30, 10.0);
  g().LoadObj(3);
  h_->click(g());
  key(key::PgDn);
  key(key::PgDn);
  g().SaveGridPos();
  ASSERT_EQ(g().qo_savedpos, 21);
  g().LoadObj(3);  // a reload: ten rows
  g().RestoreGridPos();
  EXPECT_EQ(g().ActiveRow(), 1);
  g().qo_savedpos = 5;
  g().RestoreGridPos();
  EXPECT_EQ(g().ActiveRow(), 5);
  g().QOSetRepos(false);  // switches repositioning on, whatever the value
  EXPECT_TRUE(g().qo_repos);
}

// ---- The transaction grid's mode -------------------------------------------------------------

TEST_F(TrnTest, ModeFollowsTheRowAndTheRowLeftFollowsTheMode) {
  make(2, 10.0);
  g().LoadObj(3);
  h_->click(g());
  EXPECT_EQ(f_->qo_mode, "UPD");
  EXPECT_EQ(qotb_create()->qo_mode, "UPD");
  f_->trace.clear();
  key(key::Down);
  key(key::Down);
  EXPECT_EQ(g().ActiveRow(), 3);
  EXPECT_EQ(f_->qo_mode, "INS");
  EXPECT_TRUE(g().qo_in_last_row);
  // In "UPD" the row left is validated after RestoreKey.
  EXPECT_EQ(join(f_->trace),
            "RestoreKey V:colcodigo V:colnombre V:colextra BeforeRowChange SaveKey OnLineActivate:2 "
            "RestoreKey V:colcodigo V:colnombre V:colextra BeforeRowChange SaveKey OnLineActivate:3");
  // In "INS" a line left unfinished is blanked, not validated.
  g().code->view().set_value(Value(77));
  f_->user_change(*g().code);
  EXPECT_EQ(g().Cell(3, 1), Value(77));
  f_->trace.clear();
  key(key::Up);
  EXPECT_EQ(join(f_->trace), "ClearRow BeforeRowChange SaveKey OnLineActivate:2");
  EXPECT_EQ(g().Cell(3, 1), Value(0.0));
  EXPECT_EQ(f_->qo_mode, "UPD");
  // Down on the insert row moves nowhere, and blanks nothing.
  key(key::Down);
  g().code->view().set_value(Value(78));
  f_->user_change(*g().code);
  f_->trace.clear();
  key(key::Down);
  EXPECT_EQ(join(f_->trace), "");
  EXPECT_EQ(g().Cell(3, 1), Value(78));
  // A changed key skips the validation here.
  key(key::Up);
  g().qo_key_modif = true;
  g().code->rule = [](RuleBox&) { return false; };
  f_->trace.clear();
  key(key::Up);
  EXPECT_EQ(g().ActiveRow(), 1);
  EXPECT_FALSE(g().qo_key_modif);
  EXPECT_EQ(join(f_->trace), "RestoreKey BeforeRowChange SaveKey OnLineActivate:1");
  // And with qo_force_grid_vld the row is validated in insert mode too.
  g().code->rule = nullptr;
}

TEST_F(TrnTest, EmptyGridIsEnteredOnItsInsertRow) {
  struct Row {
    const char* mode;
    const char* after;  // the insert row's mode, or the display mode kept
  } rows[] = {{"UPD", "INS"}, {"DSP", "DSP"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    make(0, 10.0);
    f_->qo_mode = r.mode;
    ASSERT_EQ(g().RowCount(), 0);
    EXPECT_TRUE(g().EmptyGrid());
    f_->trace.clear();
    h_->click(g());
    // Reloaded in "INS" (which leaves the insert row), the mode back after.
    EXPECT_EQ(f_->trace.front(), "LoadRec1:INS");
    EXPECT_EQ(std::count(f_->trace.begin(), f_->trace.end(), "ClearOutCtrls"), 1);
    EXPECT_EQ(g().RowCount(), 1);
    EXPECT_EQ(g().ActiveRow(), 1);
    EXPECT_EQ(g().RecordOf(1), g().InsertRecord());
    EXPECT_EQ(f_->qo_mode, r.after);
    EXPECT_EQ(f_->ActiveControl(), g().code);
    TearDown();
  }
}

TEST_F(TrnTest, ForcedValidationInInsertMode) {
  make(1, 10.0);
  g().LoadObj(3);
  h_->click(g());
  key(key::Down);
  ASSERT_EQ(f_->qo_mode, "INS");
  f_->qo_force_grid_vld = true;
  g().code->rule = [](RuleBox& b) { return b.view().value().number() > 0; };
  f_->trace.clear();
  key(key::Up);
  EXPECT_EQ(g().ActiveRow(), 2);  // the blank line does not pass
  EXPECT_EQ(join(f_->trace), "RestoreKey X:colcodigo");
  EXPECT_EQ(g().qo_ins_row, 0);
}

// ---- The subfile table's life, qosubf and the frame --------------------------------------------

TEST_F(PanelTest, SubfileAliasIsPublishedForWorkPanelsOnly) {
  rt().set_var("qosubf", Value(std::string()));
  make(3, 5.0);
  EXPECT_EQ(rt().get_var("qosubf")->text(), g().qo_sfalias);
  TearDown();
  rt().set_var("qosubf", Value(std::string("otro")));
  std::vector<DataRow> d = make_rows(3);
  GridForm<TrnGrid> tf(&d, 5.0);
  FakeHost th(tf);
  th.bind_views();
  tf.Create();
  tf.grid->LoadObj(3);
  th.click(*tf.grid);
  tf.grid->RefreshFix();
  EXPECT_EQ(rt().get_var("qosubf")->text(), "otro");
}

TEST_F(PanelTest, DeleteTempRemovesOnlyWhatTheGridMade) {
  make(3, 5.0);
  g().LoadObj(3);
  const std::string alias = g().qo_sfalias;
  // The subfile's name is in the process's private folder, never the working one.
  auto priv = private_temp_dir();
  ASSERT_TRUE(priv.ok());
  EXPECT_EQ(g().qo_sfname.rfind(*priv + "/", 0), 0u) << g().qo_sfname;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vt-deletetemp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A table of the user's that bears the subfile's name, and a file the
  // generated side made.
  const fs::path users = dir / (fs::path(g().qo_sfname).filename().string() + ".dbf");
  const fs::path made = dir / "made.tmp";
  std::ofstream(users) << "x";
  std::ofstream(made) << "y";
  g().MadeFile(made.string());
  g().DeleteTemp();
  EXPECT_FALSE(lt::session().used(alias));
  EXPECT_TRUE(fs::exists(users));
  EXPECT_FALSE(fs::exists(made));
  // Another table opened under the alias afterwards is left alone.
  auto other = lt::session().create(alias, {*lt::make_field("X", 'N', 2)});
  ASSERT_TRUE(other.ok());
  g().DeleteTemp();
  EXPECT_TRUE(lt::session().used(alias));
  fs::remove_all(dir);
}

TEST_F(PanelTest, FrameRectanglesBesideTheGrid) {
  make(1, 5.0);
  auto* inner = dynamic_cast<CQORect*>(f_->find("grdlineasQOSfRct2"));
  auto* outer = dynamic_cast<CQORect*>(f_->find("grdlineasQOSfRct"));
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  const ControlView& v = g().view();
  EXPECT_EQ(inner->view().top(), v.top() + 1);
  EXPECT_EQ(inner->view().left(), v.left() - 8);
  EXPECT_EQ(inner->view().width(), 9);
  EXPECT_EQ(inner->view().height(), v.height() - 1);
  EXPECT_EQ(inner->BorderColor, 0xFFFFFF);
  EXPECT_EQ(inner->BackStyle, 1);
  EXPECT_EQ(outer->view().top(), v.top());
  EXPECT_EQ(outer->view().left(), v.left() - 9);
  EXPECT_EQ(outer->view().width(), 10);
  EXPECT_EQ(outer->view().height(), v.height());
  EXPECT_EQ(outer->BackStyle, 0);
  g().SetVisible(false);
  EXPECT_FALSE(inner->view().visible());
  EXPECT_FALSE(outer->view().visible());
}

TEST_F(PanelTest, RowMessageIsShownAsTextNeverEvaluated) {
  make(3, 5.0);
  g().LoadObj(3);
  h_->click(g());
  f_->AddProperty("qo_emsg", Value("ALLTRIM(NOMBRE) + ' ' + QUIT()"));
  auto tb = qotb_create();
  key(key::Down);
  EXPECT_EQ(tb->GetMessageValue(), "ALLTRIM(NOMBRE) + ' ' + QUIT()");
}

TEST_F(PanelTest, HeaderRightClickHandsTheGridToTheMenu) {
  make(2, 5.0);
  CQoSubFile* seen = nullptr;
  ScopedHandlers scoped("gridmenu", [&](Args& a) {
    if (!a.empty() && a[0].is_object()) seen = dynamic_cast<CQoSubFile*>(a[0].object().get());
    return Value();
  });
  g().column(1).Header1.RightClick();
  EXPECT_EQ(seen, &g());
}

// ---- Export -----------------------------------------------------------------------------------

// The cells of the first sheet as openpyxl reads them ("A1=value" lines).
std::string read_back(const std::string& path) {
  const std::string out = path + ".txt";
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
      "with open(sys.argv[2], 'w') as f:\n"
      "    for row in ws.iter_rows():\n"
      "        for c in row:\n"
      "            if c.value is not None: f.write(c.coordinate + '=' + str(c.value) + '\\n')\n"
      "\" '" +
      path + "' '" + out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "unreadable";
  std::ifstream in(out);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all;
}

TEST_F(PanelTest, ToExcelWritesTheRowsShownReadBackByAnIndependentReader) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-openpyxl is not installed";
  make(4, 10.0);
  data_[1].name = "Jos\xE9";
  g().LoadObj(3);
  ASSERT_TRUE(g().MoveTo(3, 1, false));
  ASSERT_TRUE(g().DeleteRow());
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vt-toexcel-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "lineas.xlsx").string();
  const int selected = lt::session().selected();
  ASSERT_TRUE(g().ToExcel(Value(), file, 2, 3,
                          {Value("C\xF3"
                                 "digo"),
                           Value("Nombre"), Value("Extra")}));
  EXPECT_EQ(read_back(file),
            "C2=C\xC3\xB3"
            "digo\nD2=Nombre\nE2=Extra\n"
            "C3=1\nD3=fila 1\nC4=2\nD4=Jos\xC3\xA9\nC5=4\nD5=fila 4\n");
  EXPECT_FALSE(lt::session().hide_deleted());  // as it was
  EXPECT_EQ(lt::session().selected(), selected);
  // An Excel object without an "open" is a visible error.
  struct Excel : Object {
    std::string class_name() const override { return "SinAbrir"; }
  };
  ui_->boxes.clear();
  EXPECT_FALSE(g().ToExcel(Value(ObjectRef(std::make_shared<Excel>())), file));
  EXPECT_EQ(ui_->boxes.size(), 1u);
  fs::remove_all(dir);
}

// ---- The hosted grid ----------------------------------------------------------------------

class AxGrid : public MemoryGrid<CQoActiveXSf> {
 public:
  using MemoryGrid<CQoActiveXSf>::MemoryGrid;
  void SetADO() override { ++bound; }
  void ResetADO() override { ++unbound; }
  int bound = 0, unbound = 0;
};

TEST(ActiveXGrid, LoadsWholeAndAnswersItsOwnWay) {
  ContextScope ctx;
  std::vector<DataRow> d = make_rows(25);
  {
    GridForm<AxGrid> f(&d, 5.0);
    FakeHost h(f);
    h.bind_views();
    f.Create();
    AxGrid& g = *f.grid;
    g.LoadObj(3);
    EXPECT_EQ(g.RowCount(), 25);  // whatever its height
    EXPECT_TRUE(g.qo_all_loaded);
    EXPECT_EQ(g.bound, 1);
    g.LoadSf(1);  // nothing more to do
    EXPECT_EQ(g.fetches, 26);
    EXPECT_TRUE(g.GridValidObj(1));
    EXPECT_EQ(g.ToSetFocusEnabled(1, 1), -1);
    g.qo_lastkey = key::CtrlEnd;  // not one of its row keys
    EXPECT_FALSE(g.QO_isRowChange(false));
    g.qo_same_row = false;
    EXPECT_TRUE(g.QO_isRowChange(true));  // no test of the pointer's place
    g.DeleteTemp();
    EXPECT_EQ(g.unbound, 1);
  }
  Settings s;
  s.use_environment(false);
  s.set("grid.free_table_driver", "Tablas libres");
  s.set("grid.free_table_folder", "/srv/tablas");
  set_settings(s);
  CQoActiveXSf ax("ax");
  EXPECT_EQ(ax.GetConnStr(),
            "DRIVER={Tablas libres};UID=;PWD=;SourceDB=/srv/tablas;SourceType=DBF;Exclusive=No;"
            "BackgroundFetch=No;Collate=Machine;");
  set_settings(Settings());
  lt::session().close_all();
}

}  // namespace
}  // namespace vt::forms::test
