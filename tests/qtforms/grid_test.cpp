// The subfile grid on real widgets: Down and PgDn load more rows through
// the core (never through the view), a header click sorts, a row that
// fails its validation keeps the current row against keys and clicks, and
// the row and header heights are the declared ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "grid_fixture.h"
#include "qt_fixture.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/qtforms/host.h"

namespace vt::forms::test {
namespace {

using vt::qtforms::QtFormHost;

// Every test gets a fresh form over 500 rows in a real host. The core counts rows and columns from
// 1 and the Qt model from 0, so row 3 of the core is row 2 of the view in the checks below.
class QtGrid : public QtFormsTest {
 protected:
  void SetUp() override {
    data_ = make_rows(500);
    f_ = std::make_unique<GridForm<PanelGrid>>(&data_, 8.0);
    f_->Width = 420;
    f_->Height = 260;
    host_ = std::make_unique<QtFormHost>(*f_);
    // A fatal failure here returns from SetUp and gtest skips the test body, but TearDown still
    // runs, so it has to cope with a host that was built and never shown.
    ASSERT_TRUE(show_active(*host_));
    f_->grid->LoadObj(3);
  }
  void TearDown() override {
    // The host was built on a reference to the form, so it goes first; the rows in data_ outlive
    // both.
    host_.reset();
    f_.reset();
    lt::session().close_all();
  }
  PanelGrid& g() { return *f_->grid; }
  QTableView* table() { return qobject_cast<QTableView*>(host_->widget(g())); }
  QWidget* editor(int column) { return host_->widget(*g().column(column).control); }
  // The focus is looked up at each call, so after a key that moves it the next press goes to the
  // new widget.
  void press(int key) { QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key)); }
  // Takes the core's numbers, from 1. The cell must be loaded and in view, as the click lands at
  // the centre of its rectangle in the viewport.
  void click_cell(int row, int column) {
    QTableView* t = table();
    const QRect r = t->visualRect(t->model()->index(row - 1, column - 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
  std::vector<DataRow> data_;
  std::unique_ptr<GridForm<PanelGrid>> f_;
  std::unique_ptr<QtFormHost> host_;
};

TEST_F(QtGrid, DownAndPgDnLoadMoreRowsThroughTheCore) {
  QTableView* t = table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->verticalHeader()->defaultSectionSize(), g().RowHeight);
  EXPECT_EQ(t->horizontalHeader()->height(), g().HeaderHeight);
  EXPECT_EQ(t->model()->rowCount(), 8);
  // The model offers nothing to fetch although 8 of the 500 rows are loaded; otherwise the view
  // would pull rows in by itself.
  EXPECT_FALSE(t->model()->canFetchMore(QModelIndex()));
  click_cell(1, 1);
  ASSERT_EQ(QApplication::focusWidget(), editor(1));
  press(Qt::Key_Down);
  EXPECT_EQ(g().ActiveRow(), 2);
  EXPECT_EQ(t->currentIndex().row(), 1);
  EXPECT_EQ(t->model()->rowCount(), 16);  // a screenful more, loaded by the core
  // Each PgDn moves 8 rows: from row 2, five of them give 2 + 5 * 8 = 42.
  for (int i = 0; i < 5; ++i) press(Qt::Key_PageDown);
  EXPECT_EQ(g().ActiveRow(), 42);
  EXPECT_EQ(t->currentIndex().row(), 41);
  EXPECT_EQ(t->model()->rowCount(), g().RowCount());
  // At most two screenfuls past the current row, 58 of the 500: paging must not read the whole
  // file.
  EXPECT_LE(g().RowCount(), 42 + 8 + 8);
  EXPECT_EQ(QApplication::focusWidget(), editor(1));
  // The editor sits on the current cell.
  const QRect cell = t->visualRect(t->currentIndex());
  EXPECT_EQ(editor(1)->geometry(), cell);
  EXPECT_EQ(qobject_cast<QLineEdit*>(editor(1))->text().toStdString(), "42");
  EXPECT_TRUE(host_->window()->grab().save(QString::fromStdString(shot_path("grid.png"))));
  // The scroll bar moved down to the end of what is loaded asks for more.
  QScrollBar* sb = t->verticalScrollBar();
  const int before = g().RowCount();
  // The new rows are there as soon as setValue returns; no events are processed in between.
  sb->setValue(sb->maximum());
  EXPECT_GT(g().RowCount(), before);
  EXPECT_EQ(t->model()->rowCount(), g().RowCount());
  EXPECT_EQ(g().ActiveRow(), 42);  // scrolling moves no row
}

TEST_F(QtGrid, HeaderClickSorts) {
  g().column(2).Header1.qo_attname = "NOMBRE";
  g().data_sorts = true;
  QTableView* t = table();
  const QHeaderView* hh = t->horizontalHeader();
  // Section 1 is the second column; the point lies ten pixels inside its left edge, halfway down
  // the header.
  const QPoint on_second(hh->sectionViewportPosition(1) + 10, hh->height() / 2);
  QTest::mouseClick(t->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, on_second);
  EXPECT_EQ(g().qo_clicksortorder, "A");
  // "fila 1", "fila 10", "fila 100"...: read again in that order.
  EXPECT_EQ(t->model()->data(t->model()->index(0, 1)).toString().toStdString(), "fila 1");
  EXPECT_EQ(t->model()->data(t->model()->index(1, 1)).toString().toStdString(), "fila 10");
  EXPECT_EQ(t->model()->data(t->model()->index(2, 1)).toString().toStdString(), "fila 100");
  QTest::mouseClick(t->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, on_second);
  EXPECT_EQ(g().qo_clicksortorder, "D");
  // Text order, not number order: "fila 99" comes after "fila 500" because 9 is greater than 5,
  // and no three-digit row number starts with 9.
  EXPECT_EQ(t->model()->data(t->model()->index(0, 1)).toString().toStdString(), "fila 99");
}

TEST_F(QtGrid, RowVetoKeepsTheCurrentRow) {
  // A rfind that starts at 0 can match only at the beginning, so this is a prefix test: "mal"
  // fails it and "fila buena" passes.
  g().nombre->rule = [](RuleBox& b) { return b.view().value().text().rfind("fila", 0) == 0; };
  click_cell(3, 2);
  ASSERT_EQ(g().ActiveRow(), 3);
  ASSERT_EQ(QApplication::focusWidget(), editor(2));
  auto* le = qobject_cast<QLineEdit*>(editor(2));
  le->selectAll();
  QTest::keyClicks(le, "mal");
  // The typed text is already in the cell while the row is still being refused, so the veto keeps
  // the bad value for correction and does not undo it. The padding is trimmed before comparing.
  EXPECT_EQ(vt::rtrim(g().Cell(3, 2).text()), "mal");
  for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown}) {
    press(key);
    EXPECT_EQ(g().ActiveRow(), 3) << key;
    EXPECT_EQ(table()->currentIndex().row(), 2);
    EXPECT_EQ(QApplication::focusWidget(), editor(2));
  }
  // By default a press in a table view moves its current index, so the view is checked besides the
  // core: both must be back on the third row.
  click_cell(6, 1);
  EXPECT_EQ(g().ActiveRow(), 3);
  EXPECT_EQ(table()->currentIndex().row(), 2);
  EXPECT_EQ(QApplication::focusWidget(), editor(2));
  // Put right, the click moves.
  le->selectAll();
  QTest::keyClicks(le, "fila buena");
  click_cell(6, 1);
  EXPECT_EQ(g().ActiveRow(), 6);
  EXPECT_EQ(table()->currentIndex().row(), 5);
  EXPECT_EQ(QApplication::focusWidget(), editor(1));
  EXPECT_EQ(vt::rtrim(g().Cell(3, 2).text()), "fila buena");
}

TEST_F(QtGrid, TabMovesBetweenColumnsAndOutOfTheGrid) {
  click_cell(1, 1);
  press(Qt::Key_Tab);
  EXPECT_EQ(g().ActiveColumn(), 2);
  EXPECT_EQ(QApplication::focusWidget(), editor(2));
  // Qt reports Shift+Tab as Key_Backtab with the Shift modifier.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), editor(1));
  // There is no cell before the first column of row 1, so the focus leaves for the control in
  // front of the grid and the grid drops its focus flag.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), host_->widget(*f_->before));
  EXPECT_FALSE(g().qo_focusingrid);
}

}  // namespace
}  // namespace vt::forms::test
