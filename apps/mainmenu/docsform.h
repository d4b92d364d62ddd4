// CW50200: the documents of CDOCUM in a grid, a work panel of the main
// menu.  The grid loads every document (type, number, creditor, emission
// date, status) in order of emission; a right click on a header, or the
// bars of its "Acciones" pad, print the rows, export them through the
// export panel or open them as a formatted workbook.  Statements run on
// hconn_default (program "PCW50200").
#pragma once

#include <string>

#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/menubar.h"
#include "vt/forms/subfile.h"

namespace vt::example {

class CW50200Grid : public forms::CQoSubFile {
 public:
  CW50200Grid();
  ~CW50200Grid() override;
  void CreateTemp() override;
  void LoadRec(int mode, int& error) override;

 private:
  Handle16 stmt_ = kNoHandle;
  bool open_ = false;
};

class CW50200 : public forms::QOForm {
 public:
  CW50200();
  std::string class_name() const override { return "CW50200"; }
  bool is_work_panel() const override { return true; }
  void StartEvent() override;
  void LoadMenuBar() override;
  bool MB_Local_Run(std::string_view command) override;

  forms::CQOLabel* lblbanner = nullptr;
  CW50200Grid* grddocs = nullptr;
  forms::CQOCommandButton* btncerrar = nullptr;
  forms::QOMenuBar* menubar = nullptr;
};

}  // namespace vt::example
