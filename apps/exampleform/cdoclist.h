// CW50200: a work panel listing the documents of CDOCUM in a grid that
// pages through the whole table (a screenful at a time, read by key
// ranges) and sorts on a header click (the data is read again in that
// order, so that the rows loaded later follow it).
#pragma once

#include <string>

#include "keyset.h"
#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/subfile.h"

namespace vt::example {

// The grid of the panel (generated for CDOCUM).
class CW50200Grid : public forms::CQoSubFile {
 public:
  explicit CW50200Grid(int page_rows = 64);
  void CreateTemp() override;
  void LoadRec(int mode, int& error) override;
  bool SortData(std::string_view field, bool descending) override;
  KeysetReader& reader() { return reader_; }

 private:
  KeysetReader reader_;
};

class CW50200 : public forms::QOForm {
 public:
  explicit CW50200(int page_rows = 64);
  std::string class_name() const override { return "CW50200"; }
  bool is_work_panel() const override { return true; }

  forms::CQOLabel* lblbanner = nullptr;
  CW50200Grid* grddocs = nullptr;
  forms::CQOLabel* lblcuenta = nullptr;
  forms::CQOCommandButton* btncerrar = nullptr;

  void StartEvent() override;
  void DoFirst() override;
  void DoLast() override;
  void SetFKeys() override;
  void ResetFKeys() override;
  void Destroy() override;
};

// Registers "CW50200.close".
void register_cw50200_handlers();

}  // namespace vt::example
