// Writing a formatted sheet of 100,000 rows x 10 columns (texts, numbers
// with a format, dates) through the streaming path, next to libxlsxwriter
// in its constant-memory mode writing the same cells with the same
// formats.  Each writer runs in a child process so that its peak resident
// memory is its own; the library also runs at 25,000 and 50,000 rows to
// show that its memory does not grow with the row count.
//
//   bench_workbook [rows]      (default 100000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vt/tempdir.h"
#include "vt/workbook/xlsx.h"
#ifdef WITH_XLSXWRITER
#include <xlsxwriter.h>
#endif

namespace {

constexpr int kCols = 10;
const char* kHead[kCols] = {"CODIGO", "CLIENTE",  "CIUDAD", "IMPORTE", "IVA",
                            "TOTAL",  "CANTIDAD", "FECHA",  "VENCE",   "OBSERVACION"};

// The cell values of row r (1-based data row), shared by both writers.
struct RowData {
  char text[3][48];
  double num[4];
  int y[2], m[2], d[2];
};

void row_data(int r, RowData& x) {
  std::snprintf(x.text[0], sizeof x.text[0], "C%07d", r);
  std::snprintf(x.text[1], sizeof x.text[1], "Cliente n\xFAmero %d", r % 9973);
  std::snprintf(x.text[2], sizeof x.text[2], "%s",
                (r % 3 == 0)   ? "Montevideo"
                : (r % 3 == 1) ? "Salto"
                               : "Paysand\xFA");
  x.num[0] = (r * 7919 % 1000003) / 100.0;
  x.num[1] = x.num[0] * 0.22;
  x.num[2] = x.num[0] + x.num[1];
  x.num[3] = r % 97;
  for (int k = 0; k < 2; ++k) {
    x.y[k] = 2000 + (r + k) % 24;
    x.m[k] = 1 + (r / 7 + k) % 12;
    x.d[k] = 1 + (r + 3 * k) % 28;
  }
}

int run_ours(const std::string& path, int rows) {
  using namespace vt::wb;
  Workbook wb;
  Worksheet* ws = nullptr;
  if (wb.add_sheet("exportaci\xF3n", SheetMode::Streaming, &ws) != Status::Ok) return 1;
  Style head;
  head.font.bold = true;
  head.font.color = Color::white();
  head.fill = Fill::solid(Color::black());
  head.border.top.style = BorderStyle::Medium;
  head.border.bottom.style = BorderStyle::Thin;
  StyleId s_head = wb.add_style(head);
  Style text;
  text.alignment.horizontal = HAlign::Left;
  StyleId s_text = wb.add_style(text);
  Style num;
  num.alignment.horizontal = HAlign::Right;
  num.number_format = "#,##0.00";
  StyleId s_num = wb.add_style(num);
  Style date;
  date.alignment.horizontal = HAlign::Left;
  date.number_format = "dd/mm/yyyy";
  StyleId s_date = wb.add_style(date);
  for (int c = 0; c < kCols; ++c)
    if (ws->set_text(1, c + 1, kHead[c], s_head) != Status::Ok) return 1;
  RowData x;
  for (int r = 1; r <= rows; ++r) {
    row_data(r, x);
    const int R = r + 1;
    bool ok = ws->set_text(R, 1, x.text[0], s_text) == Status::Ok &&
              ws->set_text(R, 2, x.text[1], s_text) == Status::Ok &&
              ws->set_text(R, 3, x.text[2], s_text) == Status::Ok;
    for (int k = 0; k < 4; ++k) ok = ok && ws->set_number(R, 4 + k, x.num[k], s_num) == Status::Ok;
    for (int k = 0; k < 2; ++k)
      ok = ok && ws->set_date(R, 8 + k, vt::Date::ymd(x.y[k], x.m[k], x.d[k]), s_date) == Status::Ok;
    ok = ok && ws->set_text(R, 10, x.text[1], s_text) == Status::Ok;
    if (!ok) return 1;
  }
  if (ws->freeze(2, 2) != Status::Ok || ws->set_autofilter(Range{1, 1, rows + 1, kCols}) != Status::Ok ||
      ws->autofit_columns(1, kCols) != Status::Ok)
    return 1;
  if (wb.define_name("rango_tabla", ws->name(), Range{1, 1, rows + 1, kCols}, true) != Status::Ok) return 1;
  std::string detail;
  return write_xlsx(wb, path, {}, &detail) == Status::Ok ? 0 : 1;
}

#ifdef WITH_XLSXWRITER
int run_xlsxwriter(const std::string& path, const std::string& tmpdir, int rows) {
  lxw_workbook_options opt = {};
  opt.constant_memory = LXW_TRUE;
  opt.tmpdir = const_cast<char*>(tmpdir.c_str());
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opt);
  if (!wb) return 1;
  lxw_worksheet* ws = workbook_add_worksheet(wb, "exportaci\xC3\xB3n");
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_font_color(head, LXW_COLOR_WHITE);
  format_set_bg_color(head, LXW_COLOR_BLACK);
  format_set_pattern(head, LXW_PATTERN_SOLID);
  format_set_top(head, LXW_BORDER_MEDIUM);
  format_set_bottom(head, LXW_BORDER_THIN);
  lxw_format* text = workbook_add_format(wb);
  format_set_align(text, LXW_ALIGN_LEFT);
  lxw_format* num = workbook_add_format(wb);
  format_set_align(num, LXW_ALIGN_RIGHT);
  format_set_num_format(num, "#,##0.00");
  lxw_format* date = workbook_add_format(wb);
  format_set_align(date, LXW_ALIGN_LEFT);
  format_set_num_format(date, "dd/mm/yyyy");
  for (int c = 0; c < kCols; ++c) worksheet_write_string(ws, 0, lxw_col_t(c), kHead[c], head);
  RowData x;
  std::string utf8[3];
  for (int r = 1; r <= rows; ++r) {
    row_data(r, x);
    // Its strings are UTF-8: the same conversion our writer does inside.
    for (int k = 0; k < 3; ++k) {
      utf8[k].clear();
      for (const char* p = x.text[k]; *p; ++p) {
        unsigned char u = static_cast<unsigned char>(*p);
        if (u < 0x80) utf8[k] += char(u);
        else {
          utf8[k] += char(0xC0 | (u >> 6));
          utf8[k] += char(0x80 | (u & 0x3F));
        }
      }
    }
    const lxw_row_t R = lxw_row_t(r);
    worksheet_write_string(ws, R, 0, utf8[0].c_str(), text);
    worksheet_write_string(ws, R, 1, utf8[1].c_str(), text);
    worksheet_write_string(ws, R, 2, utf8[2].c_str(), text);
    for (int k = 0; k < 4; ++k) worksheet_write_number(ws, R, lxw_col_t(3 + k), x.num[k], num);
    for (int k = 0; k < 2; ++k) {
      lxw_datetime dt = {x.y[k], x.m[k], x.d[k], 0, 0, 0};
      worksheet_write_datetime(ws, R, lxw_col_t(7 + k), &dt, date);
    }
    worksheet_write_string(ws, R, 9, utf8[1].c_str(), text);
  }
  worksheet_freeze_panes(ws, 1, 1);
  worksheet_autofilter(ws, 0, 0, lxw_row_t(rows), kCols - 1);
  return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
#endif

struct Result {
  double seconds = 0;
  long peak_kb = 0;
  long bytes = 0;
  int status = -1;
};

template <typename F>
Result measure(F f, const std::string& path) {
  Result res;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(f());
  int st = 0;
  struct rusage ru {};
  ::wait4(pid, &st, 0, &ru);
  res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  res.peak_kb = ru.ru_maxrss;
  res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (FILE* fp = std::fopen(path.c_str(), "rb")) {
    std::fseek(fp, 0, SEEK_END);
    res.bytes = std::ftell(fp);
    std::fclose(fp);
  }
  return res;
}

void print(const char* who, int rows, const Result& r) {
  std::printf("%-34s %8d rows  %7.2f s  peak %7.1f MB  file %6.1f MB  %s\n", who, rows, r.seconds, r.peak_kb / 1024.0,
              r.bytes / 1048576.0, r.status == 0 ? "ok" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  auto dir = vt::private_temp_dir();
  if (!dir) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  std::printf("== %d rows x %d columns (3 texts + 1 repeated text, 4 numbers \"#,##0.00\", 2 dates \"dd/mm/yyyy\")\n",
              rows, kCols);
  int failures = 0;
  for (int n : {rows / 4, rows / 2, rows}) {
    std::string p = *dir + "/ours-" + std::to_string(n) + ".xlsx";
    Result r = measure([&] { return run_ours(p, n); }, p);
    print("workbook library (streaming)", n, r);
    failures += r.status != 0;
  }
#ifdef WITH_XLSXWRITER
  for (int n : {rows / 4, rows}) {
    std::string p = *dir + "/lxw-" + std::to_string(n) + ".xlsx";
    Result r = measure([&] { return run_xlsxwriter(p, *dir, n); }, p);
    print("libxlsxwriter (constant memory)", n, r);
    failures += r.status != 0;
  }
#else
  std::printf("libxlsxwriter not found at build time: no comparison\n");
#endif
  return failures ? 1 : 0;
}
