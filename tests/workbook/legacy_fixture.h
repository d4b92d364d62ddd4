// A small sheet for the legacy formats: texts with accents, numbers with
// a format, dates, booleans, a column width.
#pragma once

#include "vt/workbook/workbook.h"

namespace wbtest {

inline void write_legacy_sheet(vt::wb::Workbook& wb) {
  using namespace vt::wb;
  Worksheet* ws = nullptr;
  if (wb.add_sheet("Clientes", SheetMode::InMemory, &ws) != Status::Ok) return;
  Style d;
  d.number_format = "dd/mm/yyyy";
  StyleId sd = wb.add_style(d);
  Style n;
  n.number_format = "#,##0.00";
  StyleId sn = wb.add_style(n);
  const char* head[] = {"NOMBRE", "IMPORTE", "FECHA", "ACTIVO"};
  for (int c = 0; c < 4; ++c) (void)ws->set_text(1, c + 1, head[c]);
  const char* names[] = {"Mu\xF1oz",
                         ("Pe\xF1"
                          "a \xE1\xE9\xED\xF3\xFA"),
                         "O'Brien \"Jr\"", "x"};
  for (int r = 2; r <= 5; ++r) {
    (void)ws->set_text(r, 1, names[r - 2]);
    (void)ws->set_number(r, 2, r * 1000.25 - 3000, sn);
    (void)ws->set_date(r, 3, vt::Date::ymd(2002, 2, r - 1), sd);
    (void)ws->set_bool(r, 4, r % 2 == 0);
  }
  (void)ws->set_column_width(1, 1, 20);
}

}  // namespace wbtest
