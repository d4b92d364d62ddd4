// The subfile grids: a grid of rows kept in a table of their own (the
// subfile table), filled from the data a row at a time.
//
//   CQoSubFile    the grid of work panels: loads one screenful, and another
//                 whenever the user moves down near the end of what is loaded
//   CQoSubTrn     the grid of transactions: loads every row, keeps a blank
//                 insert row at the end, and puts the form in "INS" on that
//                 row and in "UPD" on the others
//   CQoActiveXSf  a subfile shown in a hosted grid, always loaded whole
//
// The generated subclass supplies the data side: CreateTemp (the subfile
// table, usually through CreateSubfile), LoadRec (one data row appended to
// the subfile table per call), LoadVar / SaveTemp (the current row to and
// from the form's variables), ClearOutCtrls, ClearRow and the hooks.  Each
// column holds one grid-column control (a class whose name ends in Sf),
// bound to a field of the subfile table by its ControlSource: the control
// shows the current row's field, and what the user changes in it is written
// back to that field.
//
// The core decides every move: the host shows the rows (RowCount, Cell) and
// hands over the user's keys (through the form, which gives the grid its
// row and column keys first), clicks (CellPress), header clicks and scrolls;
// the grid runs the row-change protocol (BeforeRowColChange, which may veto,
// then AfterRowColChange), loads more rows when needed and tells the host
// what to show through GridView.  The toolkit never loads rows on its own.
//
// Rows.  The grid's rows are the subfile table's records that are not
// deleted, in the grid's order; row numbers count from 1 in that order.
// Rows deleted with SF(10) are not shown, counted, navigated or exported.
// Subfile tables and their sort index live in the local-table engine, in
// the process's private folder: two instances of a program never share them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"
#include "vt/localtable/field.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt::lt {
class Cursor;
class Table;
}  // namespace vt::lt

namespace vt::forms {

class CQoSubFile;

// What the host shows of a grid.  A host view that is also a GridView
// (dynamic_cast on the control's view) hears about the changes; without one
// the grid keeps its state alone (the scripted host).
class GridView {
 public:
  virtual ~GridView() = default;
  // The rows changed (their count, their order or their content).
  virtual void rows_changed() = 0;
  // The content of one row changed.
  virtual void row_changed(int row) = 0;
  // The current cell changed: show it (scrolled into view).
  virtual void current_changed() = 0;
  // The columns changed (captions, widths, their controls' state).
  virtual void columns_changed() = 0;
  // The first row the grid shows (from 1; 0 when it shows none).
  virtual int top_row() const = 0;
  // Rows are being loaded: hourglass pointer and screen lock.
  virtual void busy(bool on) = 0;
};

// A column header.
class QOHeader {
 public:
  std::string Caption;
  // The subfile field that a click sorts on ("" for none).
  std::string qo_attname;
  int Alignment = 0;  // 0 left, 1 right, 2 centre
  CQoSubFile* grid = nullptr;
  int column = 0;

  // A click sorts, when qo_attname is set and the grid allows it:
  // ascending first, then descending, then ascending.
  void Click();
  // A right click opens the grid's shortcut menu: the handler registered as
  // "gridmenu", with the grid (an object reference valid for the call) as
  // argument; nothing when no such handler is registered.
  void RightClick();
};

// One column: its header, the subfile field it shows and its control.
struct GridColumn {
  std::string name;
  std::string ControlSource;  // subfile field
  int Width = 80;
  int Alignment = 0;  // 0 left, 1 right, 2 centre
  QOHeader Header1;
  std::unique_ptr<QOControl> control;
  // The column's control as a grid-column control (null for another kind).
  SfColumnBase* sf = nullptr;
};

class CQoSubFile : public QOControl, public QOContainer, public GridColumnHost, public Object {
 public:
  explicit CQoSubFile(std::string name);
  ~CQoSubFile() override;
  std::string class_name() const override { return "CQoSubFile"; }
  ControlKind kind() const override { return ControlKind::Grid; }

  // ---- Fields ---------------------------------------------------------------
  std::string qo_sfalias, qo_sfname;
  std::string qo_gridtbl;
  bool qo_loadall = false;
  bool qo_all_loaded = false;
  int qo_rec_loaded = 0;
  int qo_del_rec = 0;
  int qo_old_row = 0;
  int qo_lastvld1 = 0;
  bool qo_validfailed = false;
  bool qo_can_changerow = true;
  bool qo_same_row = false;
  int qo_sb_row = 0;
  bool qo_restore_after_load = true;
  bool qo_need_load = false;
  int qo_refreshkeeppos = -1;
  std::int64_t qo_savedpos = 0;
  bool qo_repos = true;
  bool qo_rec_modif = false, qo_key_modif = false;
  int qo_ins_row = 0;
  bool qo_sf_delete = false;
  bool qo_focusingrid = true;
  bool qo_destroy = false;
  std::string qo_sort_ix;
  bool qo_allowclicksort = true;
  std::string qo_clicksortorder;
  bool qo_auto_go_top = false;
  int qo_last_focus = 0;
  int qo_dynamicforecolor = 0x000000, qo_dynamicbackcolor = 0xFFFFFF;
  double qo_sf_lines = 0, qo_cupos = 0;
  int qo_lastkey = 0;

  // Declared look: fixed row and header heights (pixels), so that the
  // visible height in rows is the same on every machine.
  int RowHeight = 18;
  int HeaderHeight = 20;
  int ForeColor = 0x000000, BackColor = 0xFFFFFF;

  // ---- Columns ---------------------------------------------------------------
  // Adds a column showing a subfile field with a grid-column control.
  template <class C, class... A>
  C& add_column(std::string caption, std::string field, int width,  // NOLINT(performance-unnecessary-value-param)
                A&&... args) {                                      // (both are moved on)
    auto c = std::make_unique<C>(std::forward<A>(args)...);
    C& ref = *c;
    add_column_control(std::move(caption), std::move(field), width, std::move(c));
    return ref;
  }
  void add_column_control(std::string caption, std::string field, int width, std::unique_ptr<QOControl> c);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  GridColumn& column(int c) { return columns_.at(static_cast<std::size_t>(c - 1)); }
  const GridColumn& column(int c) const { return columns_.at(static_cast<std::size_t>(c - 1)); }
  // The column (from 1) whose control this is, 0 for none.
  int column_of(const QOControl& c) const;

  // ---- Rows ------------------------------------------------------------------------
  // The subfile table (null before CreateTemp made it).
  lt::Cursor* sf() const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // The record number of a row (0 outside the rows).
  std::int64_t RecordOf(int row) const;
  // The row of a record (0 when it is no row: deleted, or not in the table).
  int RowOf(std::int64_t recno) const;
  // A cell's value as the subfile holds it (null outside the grid).
  Value Cell(int row, int column) const;
  // The current cell: the row of the subfile table's current record, and the
  // column (0: none yet).
  int ActiveRow() const { return active_row_; }
  int ActiveColumn() const { return active_col_; }
  // The current row among those shown (from 1).
  int RelativeRow() const;
  // The visible height in rows: (height - header height) / row height.
  double SfLines() const;

  // ---- The generated data side -----------------------------------------------------
  virtual void CreateTemp() {}
  virtual void LoadRec(int mode, int& error) {
    (void)mode;
    error = 1;
  }
  virtual void LoadVar() {}
  virtual void SaveTemp() {}
  virtual void ClearOutCtrls() {}
  virtual void ClearRow() {}
  virtual void SaveKey() {}
  virtual void RestoreKey() {}
  virtual void ResetGoto() {}
  virtual void SetInLvl(bool on) { (void)on; }
  virtual void OnLineActivate() {}
  virtual void BeforeRowChange() {}
  virtual void AfterRowChange() {}
  virtual void CallRefreshEvent() {}
  virtual void NoDataMsg() {}
  virtual void QORefreshEvt() {}
  virtual void QOReposSf() {}
  virtual void SetADO() {}
  virtual void ResetADO() {}
  // The generated QOGotFocus of the grid's entry.
  virtual void QOGotFocusHook() {}
  // A header click asks for another order of a grid that is not wholly
  // loaded: true when LoadRec can read the data in that order (the field of
  // the subfile table, descending or not) from its next LoadRec(1) on, so
  // that later pages follow the order.  False: the grid loads every row
  // first and sorts what it holds.
  virtual bool SortData(std::string_view field, bool descending) {
    (void)field;
    (void)descending;
    return false;
  }
  // Tab or Enter past the row's last column: by default the next row.
  virtual void EndOfRow();

  // Makes the subfile table for CreateTemp: a cursor of the local tables with
  // the structure, under qo_sfalias (a name of its own when empty), and
  // qo_sfname, the name of its files in the private folder.
  Outcome CreateSubfile(const lt::Structure& s);

  // ---- Loading --------------------------------------------------------------------------
  // 0 full load, 1 more rows.
  virtual void LoadSf(int kind);
  // Rows the next step loads (0: none needed).
  virtual int NeedLoad();
  virtual void LoadGridRows();
  // The transaction grid's insert row; nothing here.
  virtual void AppendRow() {}
  void LoadColumnOlds();

  // ---- Row operations ---------------------------------------------------------------------
  // 3 LoadVar, 4 SaveTemp, 8 first row, 9 next row, 10 delete the current
  // row.  `end` becomes 1 when the subfile table is at end of file after
  // it.  False when the operation was refused (deleting the insert row).
  bool SF(int operation);
  bool SF(int operation, int& end);
  // SF(10), then the row the pointer went to becomes the current row.
  bool DeleteRow();

  // ---- Navigation -------------------------------------------------------------------------
  virtual void DoFirst();
  void DoPrevious();
  void DoNext();
  virtual void DoLast();
  void DoScrollEnd();
  // A row-change key (Up, Down, PgUp, PgDn, Ctrl+Home, Ctrl+End) as the grid
  // handles it; false when it moved nowhere.
  bool MoveKey(int code);
  // Moves the current cell; a change of row runs the row-change protocol
  // (the row may be vetoed: false).
  bool MoveTo(int row, int column, bool by_mouse);

  // ---- The row-change protocol ------------------------------------------------------------
  virtual bool QO_isRowChange(bool mouse_down);
  // False when the change was cancelled.
  virtual bool BeforeRowColChange(int column);
  virtual void AfterRowColChange(int column);
  void SaveOldRow(int row);
  virtual bool GridValidObj(int column);
  void SetFocusBackEnabled(int column);
  virtual int ToSetFocusEnabled(int column, int skip);
  void UpdateSameRowVar(int y, int offset);
  bool InGridArea() const;

  // ---- Sorting and position ----------------------------------------------------------------
  // `descending`: a text beginning with D (either case) is 1, a number as it
  // is, anything else 0.
  virtual Outcome Sort(std::string_view field, const Value& descending);
  void ResetSavedGridPos() { qo_savedpos = 0; }
  void SaveGridPos();
  void RestoreGridPos();

  // ---- Refresh ------------------------------------------------------------------------------
  void QORefreshKeep(bool set_focus = false);
  virtual void QORefreshSf(bool set_focus = false, bool ref = false);
  // Kept as the run time has it: repositioning is switched on whatever the
  // value (generated callers pass false and rely on getting it on).
  void QOSetRepos(bool value);
  void QOSaveTempSf(bool ref);
  void RefreshFix();
  void ActivateEnabledCell();
  void SizeLastCol();
  bool SomethingAccepted() const;

  // ---- Frame -------------------------------------------------------------------------------
  // Adds the two frame rectangles beside the grid to its container (the
  // colours given are not applied: the frame is black and white).
  void QOSfBorder(int fore_color, int back_color);
  // The grid's visibility, with its frame rectangles'.
  void SetVisible(bool on);

  // ---- Export --------------------------------------------------------------------------------
  // Writes the grid's rows (those shown, in the grid's order) to the
  // workbook file `sheet` through QOXlsCre (row, column, titles; not shown;
  // the subfile table by its alias).  A name without a point gets ".XLS",
  // the legacy writer; give an .xlsx name for the package format.  With an
  // Excel object given, its "open" (the handler "<class>.open") runs with
  // the file.  QOXlsCre's failures have been shown to the user.
  Outcome ToExcel(const Value& excel, std::string_view sheet, int row = 1, int column = 1,
                  const std::vector<Value>& titles = {});

  // ---- Life ------------------------------------------------------------------------------------
  void Destroy();
  // Closes the subfile table when it is the grid's own and removes the files
  // the grid made (never a table of another that bears the same name).
  void DeleteTemp();
  // A file the generated CreateTemp made for the subfile, removed by DeleteTemp.
  void MadeFile(std::string path);

  // ---- The control protocol ------------------------------------------------------------------
  bool CanActivate() override { return true; }
  bool IsActive() override { return QOIsActive(*this); }
  bool ValidObj() override { return true; }
  void UpdObj(std::string_view mode) override { (void)mode; }
  void SetTabOrder() override {}
  void LoadObj(int loadtype) override;
  bool InitLevel(int level) override;
  bool CheckTables() override;
  void QOSetFocus() override;
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}
  void Construct() override;
  bool GotFocus() override;
  bool LeaveFocus() override;
  // Keys on the grid itself (it holds the focus while it has no cell).
  KeyAction KeyPress(const KeyEvent& ev) override;
  bool RestoreInnerFocus() override;
  // When a focus was saved in the grid, its current cell takes the focus again.
  void RestoreFocus() { (void)RestoreInnerFocus(); }
  void ForEachInner(const std::function<void(QOControl&)>& fn) override;
  bool set_property(std::string_view name, const Value& v) override;

  // ---- As container of its column controls -----------------------------------------------------
  void SaveFocus(int index) override;
  QOControl* owner_control() override { return this; }
  int frame_order() const override { return qo_ctrl_frmno; }
  bool PreviewKey(QOControl& control, const KeyEvent& ev) override;
  bool TabFrom(QOControl& control, bool forward) override;
  bool Entering(QOControl& control) override;
  bool Leaving(QOControl& control) override;
  // As host of its column controls.
  void restore_focus() override;
  void reload(int loadtype) override { LoadObj(loadtype); }
  bool column_arrival(QOControl& column) override;
  void column_changed(QOControl& column) override;

  // ---- What the host reports ---------------------------------------------------------------
  // A mouse press on a cell (row or column 0, or beyond the last: no cell);
  // x and y are the pointer in the coordinates of the grid's container.
  void CellPress(int row, int column, int x, int y);
  // The user scrolled: 0 a line up, 1 a line down, 2 a page up, 3 a page
  // down (and 4 any other move of the scroll bar).
  void Scrolled(int direction);
  // The mouse went down on / came up from the scroll bar (y in the grid's
  // container's coordinates).
  void ScrollBarDown(int y);
  void ScrollBarUp(int y);

  // The work area of the grid's table is selected (SF, LoadSf...) and the
  // previous one restored; the transaction grid and the ActiveX one answer
  // differently to a few of the operations.
  virtual bool is_transaction() const { return false; }
  virtual bool is_activex() const { return false; }
  // Whether a record is the transaction grid's insert row.
  virtual bool IsInsertRow(std::int64_t recno) const {
    (void)recno;
    return false;
  }

 protected:
  // Puts the subfile table on a row and makes it the current row (no
  // protocol); 0 leaves the pointer alone.
  void GoRow(int row);
  // The current row's fields into the column controls.
  void BindRow();
  // Brings the row map up to date with the subfile table (appended records,
  // or the whole order after a sort).
  void SyncRows(bool rebuild);
  void FocusCell();
  void SetActiveColumn(int c);
  void notify_rows();
  void notify_row(int row);
  void notify_current();
  void publish_alias();
  QOForm* form_or_null() const { return form(); }
  bool entering_by_mouse_ = false;
  bool arriving_ = false;
  int scroll_top_ = 0;
  bool mouse_down_ = false;
  int mouse_x_ = -1, mouse_y_ = -1;
  int active_row_ = 0, active_col_ = 0;
  std::vector<std::int64_t> rows_;
  std::int64_t seen_reccount_ = 0;
  std::int64_t first_data_rec_ = 0;

 private:
  void load_until(int row);
  std::vector<GridColumn> columns_;
  std::shared_ptr<lt::Table> own_table_;
  std::vector<std::string> made_files_;
  mutable std::vector<Value> peek_row_;
  bool entered_ = false;
};

// The grid of transactions.
class CQoSubTrn : public CQoSubFile {
 public:
  explicit CQoSubTrn(std::string name);
  std::string class_name() const override { return "CQoSubTrn"; }

  int qo_activerow = 0;
  bool qo_in_last_row = false;
  bool qo_intchngfired = false;

  bool is_transaction() const override { return true; }
  bool IsInsertRow(std::int64_t recno) const override { return recno != 0 && recno == insert_recno_; }
  // The insert row's record number (0 while there is none).
  std::int64_t InsertRecord() const { return insert_recno_; }
  // Adds a blank record: the insert row.
  void AppendRow() override;
  void LoadGridRows() override;
  // The form's mode follows the row: "INS" on the insert row, "UPD" elsewhere.
  void CalcSfMode();
  // True when the grid holds no record, or only the insert row while the
  // form is in insert mode.
  bool EmptyGrid() const;
  bool BeforeRowColChange(int column) override;
  void AfterRowColChange(int column) override;
  // As AfterRowColChange, without setting qo_same_row.
  void AfterRowColChange1(int column);
  void DoLast() override;
  void Construct() override;
  bool GotFocus() override;
  bool Entering(QOControl& control) override;
  // After the last line was stored from the insert row: that row is a line
  // now, and a new insert row is added and made current.
  void InsertRowStored();

 private:
  void after_change(int column, bool same_row);
  void enter_reload_if_empty();
  std::int64_t insert_recno_ = 0;
};

// A subfile shown in a hosted grid, always loaded whole.
class CQoActiveXSf : public CQoSubFile {
 public:
  explicit CQoActiveXSf(std::string name);
  std::string class_name() const override { return "CQoActiveXSf"; }
  bool is_activex() const override { return true; }

  void Construct() override;
  void LoadSf(int kind) override;
  bool GridValidObj(int column) override {
    (void)column;
    return true;
  }
  int ToSetFocusEnabled(int column, int skip) override {
    (void)column;
    (void)skip;
    return -1;
  }
  bool QO_isRowChange(bool mouse_down) override;
  // The connection string of the run time's own table driver over a folder
  // of free tables (settings grid.free_table_driver, grid.free_table_folder).
  std::string GetConnStr() const;
};

}  // namespace vt::forms
