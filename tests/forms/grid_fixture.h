// Grids over data held in memory, for the core's grid scenarios: a work
// panel grid (CQoSubFile) and a transaction grid (CQoSubTrn) whose
// generated side reads the rows of a vector, counts what it was asked for
// and traces the hooks the framework calls.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fake_host.h"
#include "vt/forms/subfile.h"
#include "vt/localtable/table.h"

namespace vt::forms::test {

struct DataRow {
  int code = 0;
  std::string name;
};

inline std::vector<DataRow> make_rows(int n) {
  std::vector<DataRow> v;
  for (int i = 1; i <= n; ++i) v.push_back({i, "fila " + std::to_string(i)});
  return v;
}

// A column text box whose rule the scenario sets.
class RuleBox : public CQOTextBoxSf {
 public:
  RuleBox(std::string name, Value initial, std::vector<std::string>* trace)
      : CQOTextBoxSf(std::move(name), std::move(initial)), trace_(trace) {}
  bool ValidObj() override {
    const bool ok = !rule || rule(*this);
    if (trace_) trace_->push_back((ok ? "V:" : "X:") + name());
    return ok;
  }
  std::function<bool(RuleBox&)> rule;

 private:
  std::vector<std::string>* trace_;
};

// The generated data side, shared by both grid kinds.
template <class Base>
class MemoryGrid : public Base {
 public:
  MemoryGrid(std::string name, std::vector<DataRow>* data, std::vector<std::string>* trace)
      : Base(std::move(name)), data_(data), trace_(trace) {
    code = &this->template add_column<RuleBox>(
        "C\xF3"
        "digo",
        "CODIGO", 60, "colcodigo", Value(0.0), trace);
    nombre = &this->template add_column<RuleBox>("Nombre", "NOMBRE", 140, "colnombre", Value(std::string()), trace);
    extra = &this->template add_column<RuleBox>("Extra", "EXTRA", 80, "colextra", Value(std::string()), trace);
  }
  void CreateTemp() override {
    lt::Structure st{*lt::make_field("CODIGO", 'N', 6), *lt::make_field("NOMBRE", 'C', 120),
                     *lt::make_field("EXTRA", 'C', 10)};
    ASSERT_OUTCOME(this->CreateSubfile(st));
  }
  // Reads the data in the order asked by the last SortData (code by default).
  void LoadRec(int mode, int& error) override {
    ++fetches;
    if (mode == 1) {
      if (this->form()) trace("LoadRec1:" + this->form()->qo_mode);
      order_ = *data_;
      if (sort_field_ == "NOMBRE")
        std::stable_sort(order_.begin(), order_.end(), [&](const DataRow& a, const DataRow& b) {
          return sort_desc_ ? b.name < a.name : a.name < b.name;
        });
      next_ = 0;
    }
    if (next_ >= order_.size()) {
      error = 1;
      return;
    }
    const DataRow& r = order_[next_++];
    lt::Cursor* t = this->sf();
    (void)t->append({Value(r.code), Value(r.name), Value(std::string())});
    ++this->qo_rec_loaded;
    error = 0;
  }
  bool SortData(std::string_view field, bool descending) override {
    if (!data_sorts) return false;
    sort_field_ = std::string(field);
    sort_desc_ = descending;
    return true;
  }
  void LoadVar() override { ++loadvars; }
  void SaveTemp() override { trace("SaveTemp"); }
  void ClearOutCtrls() override { trace("ClearOutCtrls"); }
  void ClearRow() override {
    trace("ClearRow");
    if (lt::Cursor* t = this->sf(); t && !t->eof()) {
      (void)t->replace("CODIGO", Value(0.0));
      (void)t->replace("NOMBRE", Value(std::string()));
    }
  }
  void RestoreKey() override { trace("RestoreKey"); }
  void SaveKey() override { trace("SaveKey"); }
  void BeforeRowChange() override { trace("BeforeRowChange"); }
  void OnLineActivate() override { trace("OnLineActivate:" + std::to_string(this->ActiveRow())); }
  int loaded() const { return this->sf() ? static_cast<int>(this->sf()->reccount()) : 0; }
  void trace(const std::string& s) {
    if (trace_) trace_->push_back(s);
  }

  RuleBox* code;
  RuleBox* nombre;
  RuleBox* extra;
  int fetches = 0;
  int loadvars = 0;
  bool data_sorts = true;

 private:
  static void ASSERT_OUTCOME(const Outcome& o) {
    if (!o) throw std::runtime_error(o.error().message);
  }
  std::vector<DataRow>* data_;
  std::vector<std::string>* trace_;
  std::vector<DataRow> order_;
  std::size_t next_ = 0;
  std::string sort_field_;
  bool sort_desc_ = false;
};

using PanelGrid = MemoryGrid<CQoSubFile>;
using TrnGrid = MemoryGrid<CQoSubTrn>;

// A form with a text box before the grid and one after it.
template <class G>
class GridForm : public QOForm {
 public:
  GridForm(std::vector<DataRow>* data, double rows_high) : QOForm("frmgrid", "PGRID") {
    before = &add<CQOTextBox>("txtbefore", Value(std::string()));
    grid = &add<G>("grdlineas", data, &trace);
    grid->model().move(40, 20);
    grid->model().resize(300, static_cast<int>(grid->HeaderHeight + rows_high * grid->RowHeight));
    after = &add<CQOTextBox>("txtafter", Value(std::string()));
    for (QOControl* c : std::initializer_list<QOControl*>{before, grid, after}) c->qo_level = 1;
    qo_top_level = qo_curr_level = 1;
  }
  std::vector<std::string> trace;
  CQOTextBox* before;
  G* grid;
  CQOTextBox* after;
};

}  // namespace vt::forms::test
