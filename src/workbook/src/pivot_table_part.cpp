// xl/pivotTables/pivotTableN.xml: the table's definition in the classic
// tabular layout, with the lines that were drawn.
#include <algorithm>

#include "parts.h"
#include "vt/latin1.h"

namespace vt::wb::detail {

namespace {

const PivotAxisField* axis_def_of(const PivotTable& t, int field, const char** axis) {
  for (std::size_t i = 0; i < t.field_of_row_axis.size(); ++i)
    if (t.field_of_row_axis[i] == field) {
      *axis = "axisRow";
      return &t.def.rows[i];
    }
  for (std::size_t i = 0; i < t.field_of_col_axis.size(); ++i)
    if (t.field_of_col_axis[i] == field) {
      *axis = "axisCol";
      return &t.def.columns[i];
    }
  for (std::size_t i = 0; i < t.field_of_page_axis.size(); ++i)
    if (t.field_of_page_axis[i] == field) {
      *axis = "axisPage";
      return &t.def.pages[i];
    }
  *axis = nullptr;
  return nullptr;
}

void put_line(std::string& x, const PivotTable::Line& l, std::size_t nfields, int data_index, bool data_member) {
  x += "<i";
  if (l.kind == 1) x += " t=\"default\"";
  if (l.kind == 2) x += " t=\"grand\"";
  int repeat = l.repeat;
  if (data_member && data_index > 0 && l.kind == 0) repeat = int(nfields);
  if (data_member && data_index > 0 && l.kind == 1) repeat = int(l.members.size());
  if (repeat > 0) x += " r=\"" + std::to_string(repeat) + "\"";
  if (data_index > 0) x += " i=\"" + std::to_string(data_index) + "\"";
  x += '>';
  if (l.kind == 2) {
    x += data_member && data_index > 0 ? "<x v=\"" + std::to_string(data_index) + "\"/>" : "<x/>";
  } else {
    if (!(data_member && data_index > 0))
      for (std::size_t m = std::size_t(l.repeat); m < l.members.size(); ++m)
        x += l.members[m] == 0 ? "<x/>" : "<x v=\"" + std::to_string(l.members[m]) + "\"/>";
    if (data_member) x += data_index == 0 ? "<x/>" : "<x v=\"" + std::to_string(data_index) + "\"/>";
  }
  x += "</i>";
  (void)nfields;
}

}  // namespace

std::string pivot_table_xml(const Workbook& wb, const PivotTable& t, StyleTable& styles) {
  const PivotCache* cache = nullptr;
  for (std::size_t i = 0; i < wb.pivot_cache_count(); ++i)
    if (wb.pivot_cache(i).id == t.cache_id) cache = &wb.pivot_cache(i);
  const PivotTableDef& d = t.def;
  const std::size_t nf = cache ? cache->fields.size() : 0;
  const std::size_t nr = t.field_of_row_axis.size(), nc = t.field_of_col_axis.size(), nd = d.data.size();
  const std::size_t np = t.field_of_page_axis.size();
  std::string x = kXmlDecl;
  x += "<pivotTableDefinition xmlns=\"";
  x += kNsMain;
  x += "\" name=\"";
  put_text(x, d.name, true);
  x += "\" cacheId=\"" + std::to_string(t.cache_id) +
       "\" applyNumberFormats=\"0\" applyBorderFormats=\"0\" applyFontFormats=\"0\" applyPatternFormats=\"0\" "
       "applyAlignmentFormats=\"0\" applyWidthHeightFormats=\"1\" dataCaption=\"";
  put_text(x, d.labels.data, true);
  x += "\" updatedVersion=\"3\" minRefreshableVersion=\"3\" createdVersion=\"3\"";
  if (d.auto_format > 0) x += " autoFormatId=\"" + std::to_string(d.auto_format) + "\"";
  x += " useAutoFormatting=\"1\" itemPrintTitles=\"1\" indent=\"0\" compact=\"0\" compactData=\"0\" outline=\"0\" "
       "outlineData=\"0\" gridDropZones=\"1\" multipleFieldFilters=\"0\"";
  x += d.row_grand_totals ? "" : " rowGrandTotals=\"0\"";
  x += d.column_grand_totals ? "" : " colGrandTotals=\"0\"";
  if (!d.labels.grand_total.empty()) {
    x += " grandTotalCaption=\"";
    put_text(x, d.labels.grand_total, true);
    x += '"';
  }
  x += '>';
  const PivotLayout& L = t.layout;
  x += "<location ref=\"" + range_ref(L.table) + "\" firstHeaderRow=\"1\" firstDataRow=\"" +
       std::to_string(L.data_first_row - L.data_label_row) + "\" firstDataCol=\"" + std::to_string(nr) + "\"";
  if (np > 0) x += " rowPageCount=\"" + std::to_string(np) + "\" colPageCount=\"1\"";
  x += "/>";
  x += "<pivotFields count=\"" + std::to_string(nf) + "\">";
  for (std::size_t f = 0; f < nf; ++f) {
    const char* axis = nullptr;
    const PivotAxisField* a = axis_def_of(t, int(f), &axis);
    bool is_data = std::find(t.field_of_data.begin(), t.field_of_data.end(), int(f)) != t.field_of_data.end();
    x += "<pivotField";
    if (a && !a->caption.empty()) {
      x += " name=\"";
      put_text(x, a->caption, true);
      x += '"';
    }
    if (axis) x += std::string(" axis=\"") + axis + "\"";
    if (is_data) x += " dataField=\"1\"";
    x += " compact=\"0\" outline=\"0\" showAll=\"0\"";
    bool subtotals = a && a->subtotals;
    if (a) {
      if (a->descending) x += " sortType=\"descending\"";
      else x += " sortType=\"ascending\"";
      if (a->page_break) x += " insertPageBreak=\"1\"";
      if (a->blank_line) x += " insertBlankRow=\"1\"";
      if (!subtotals) x += " defaultSubtotal=\"0\"";
    }
    if (!a) {
      x += "/>";
      continue;
    }
    const auto& order = t.item_order[f];
    const PivotCacheField& cf = cache->fields[f];
    x += "><items count=\"" + std::to_string(order.size() + (subtotals ? 1 : 0)) + "\">";
    for (std::size_t p = 0; p < order.size(); ++p) {
      x += "<item";
      for (const auto& [item, cap] : a->item_captions) {
        if (pivot_item_matches(cf.items[order[p]], cf.number_format, item)) {
          x += " n=\"";
          put_text(x, cap, true);
          x += '"';
          break;
        }
      }
      if (t.item_hidden[f][p]) x += " h=\"1\"";
      x += " x=\"" + std::to_string(order[p]) + "\"/>";
    }
    if (subtotals) x += "<item t=\"default\"/>";
    x += "</items></pivotField>";
  }
  x += "</pivotFields>";
  if (nr > 0) {
    x += "<rowFields count=\"" + std::to_string(nr) + "\">";
    for (int f : t.field_of_row_axis) x += "<field x=\"" + std::to_string(f) + "\"/>";
    x += "</rowFields>";
  }
  x += "<rowItems count=\"" + std::to_string(t.row_lines.size()) + "\">";
  for (const PivotTable::Line& l : t.row_lines) put_line(x, l, nr, 0, false);
  x += "</rowItems>";
  const bool data_on_cols = nd > 1;
  if (nc > 0 || data_on_cols) {
    x += "<colFields count=\"" + std::to_string(nc + (data_on_cols ? 1 : 0)) + "\">";
    for (int f : t.field_of_col_axis) x += "<field x=\"" + std::to_string(f) + "\"/>";
    if (data_on_cols) x += "<field x=\"-2\"/>";
    x += "</colFields>";
  }
  std::size_t ncol_items = t.col_lines.size() * (data_on_cols ? nd : 1);
  x += "<colItems count=\"" + std::to_string(ncol_items) + "\">";
  for (const PivotTable::Line& l : t.col_lines)
    for (std::size_t di = 0; di < (data_on_cols ? nd : 1); ++di) put_line(x, l, nc, int(di), data_on_cols);
  x += "</colItems>";
  if (np > 0) {
    x += "<pageFields count=\"" + std::to_string(np) + "\">";
    for (int f : t.field_of_page_axis) x += "<pageField fld=\"" + std::to_string(f) + "\" hier=\"-1\"/>";
    x += "</pageFields>";
  }
  if (nd > 0) {
    x += "<dataFields count=\"" + std::to_string(nd) + "\">";
    for (std::size_t i = 0; i < nd; ++i) {
      const PivotDataField& df = d.data[i];
      int f = t.field_of_data[i];
      x += "<dataField name=\"";
      put_text(x, pivot_data_caption(df, cache->fields[std::size_t(f)], d.labels), true);
      x += "\" fld=\"" + std::to_string(f) + "\"";
      if (df.function != PivotFunction::Sum) x += std::string(" subtotal=\"") + pivot_function_name(df.function) + "\"";
      x += " baseField=\"0\" baseItem=\"0\"";
      const std::string& code = !df.number_format.empty() ? df.number_format : d.data_number_format;
      if (!code.empty()) x += " numFmtId=\"" + std::to_string(numfmt_id(code, styles.numfmts)) + "\"";
      x += "/>";
    }
    x += "</dataFields>";
  }
  x += "<pivotTableStyleInfo showRowHeaders=\"1\" showColHeaders=\"1\" showRowStripes=\"0\" showColStripes=\"0\" "
       "showLastColumn=\"1\"/>";
  x += "</pivotTableDefinition>";
  return x;
}

}  // namespace vt::wb::detail
