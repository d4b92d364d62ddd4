// Exports a work cursor of N rows x 10 columns (texts, numbers, dates) to the
// formatted "MSE" sheet, and writes the same cells with the same formats with
// libxlsxwriter in its constant-memory mode, each in a child process of its
// own: wall time of the write, and the peak memory the write added to the
// process beyond the filled cursor.  Rows: argument 1 (default 100000); the
// export also runs at a quarter of that to show whether memory grows with
// the rows, and twice more to check that the same cursor gives the same
// bytes.  Argument 2 "ours" or "reference" runs only that one (for timing
// whole processes from outside).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "vt/export/export.h"
#include "vt/export/workcursor.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

using namespace vt;
using namespace vt::xp;

namespace {

long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
  return 0;
}

void fill(int rows) {
  xbegin("", "P");
  (void)xtitle("Ventas");
  (void)xnewatt("CODIGO", "C", 10, {}, "", "S");
  (void)xnewatt("NOMBRE", "C", 30);
  (void)xnewatt("CIUDAD", "C", 20);
  (void)xnewatt("FECHA", "D", 8);
  (void)xnewatt("ALTA", "D", 8);
  (void)xnewatt("CANT", "N", 10, 0, "S");
  (void)xnewatt("PRECIO", "N", 12, 2, "P");
  (void)xnewatt("IMPORTE", "N", 14, 2, "S");
  (void)xnewatt("DESCUENTO", "N", 6, 2);
  (void)xnewatt("NOTA", "C", 15);
  (void)xend();
  lt::Cursor* c = lt::session().cursor("micursor");
  const char* cities[] = {"Montevideo", "Salto", "Paysand\xFA", "Rivera", "Maldonado"};
  for (int i = 0; i < rows; ++i) {
    (void)c->append({Value("C" + std::to_string(100000 + i)), Value("Cliente n\xFAmero " + std::to_string(i)),
                     Value(cities[i % 5]), Value(Date::ymd(2020 + i % 4, 1 + i % 12, 1 + i % 28)),
                     Value(Date::ymd(2010 + i % 10, 1 + i % 12, 1 + i % 28)), Value(i % 97), Value(10.5 + i % 1000),
                     Value((i % 97) * (10.5 + i % 1000)), Value(i % 15), Value(i % 3 ? "ok" : "revisar")});
  }
}

struct Measure {
  double seconds = 0;
  long extra_kb = 0;
};

// Runs f in a child process; the child reports seconds and the peak memory
// added beyond what it held when f started.
template <typename F>
Measure in_child(int rows, F f) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    fill(rows);
    // Reset the peak to what is held now (the filled cursor).
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long base = status_kb("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Measure m{s, status_kb("VmHWM") - base};
    (void)!write(fds[1], &m, sizeof m);
    _exit(0);
  }
  close(fds[1]);
  Measure m;
  (void)!read(fds[0], &m, sizeof m);
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return m;
}

std::string last_path;

void ours() {
  auto r = toExcel("Ventas");
  if (!r) std::fprintf(stderr, "export failed: %s\n", r.error().message.c_str());
  else last_path = r->path;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The same sheet with libxlsxwriter: title, header row, ten columns of data
// with the same number formats, the bottom border, the totals row, frozen
// panes, the AutoFilter and the sheet-level name.
void reference(const std::string& path) {
  lxw_workbook_options opt = {};
  opt.constant_memory = LXW_TRUE;
  opt.tmpdir = nullptr;
  lxw_workbook* wbk = workbook_new_opt(path.c_str(), &opt);
  lxw_worksheet* ws = workbook_add_worksheet(wbk, "Ventas");
  lxw_format* title = workbook_add_format(wbk);
  format_set_bold(title);
  format_set_font_size(title, 11);
  format_set_font_name(title, "Arial");
  lxw_format* head = workbook_add_format(wbk);
  format_set_bold(head);
  format_set_font_color(head, LXW_COLOR_WHITE);
  format_set_bg_color(head, LXW_COLOR_BLACK);
  format_set_top(head, LXW_BORDER_MEDIUM);
  format_set_bottom(head, LXW_BORDER_THIN);
  format_set_align(head, LXW_ALIGN_LEFT);
  lxw_format* text[2];
  lxw_format* date[2];
  lxw_format* n0[2];
  lxw_format* n2[2];
  for (int last = 0; last < 2; ++last) {
    text[last] = workbook_add_format(wbk);
    format_set_align(text[last], LXW_ALIGN_LEFT);
    date[last] = workbook_add_format(wbk);
    format_set_align(date[last], LXW_ALIGN_LEFT);
    format_set_num_format(date[last], "dd/mm/yyyy");
    n0[last] = workbook_add_format(wbk);
    format_set_align(n0[last], LXW_ALIGN_RIGHT);
    format_set_num_format(n0[last], "#,##0");
    n2[last] = workbook_add_format(wbk);
    format_set_align(n2[last], LXW_ALIGN_RIGHT);
    format_set_num_format(n2[last], "#,##0.00");
    if (last)
      for (lxw_format* f : {text[1], date[1], n0[1], n2[1]}) format_set_bottom(f, LXW_BORDER_MEDIUM);
  }
  lxw_format* tot = workbook_add_format(wbk);
  format_set_bold(tot);
  format_set_font_color(tot, LXW_COLOR_WHITE);
  format_set_bg_color(tot, LXW_COLOR_BLACK);
  worksheet_write_string(ws, 0, 0, "Ventas", title);
  const char* names[] = {"CODIGO", "NOMBRE", "CIUDAD",  "FECHA",     "ALTA",
                         "CANT",   "PRECIO", "IMPORTE", "DESCUENTO", "NOTA"};
  for (int c = 0; c < 10; ++c) worksheet_write_string(ws, 2, static_cast<lxw_col_t>(c), names[c], head);
  lt::Cursor* cur = lt::session().cursor("micursor");
  const std::int64_t n = cur->reccount();
  lxw_row_t row = 3;
  std::int64_t k = 0;
  (void)cur->scan([&](const lt::RecordView& r) {
    const int last = ++k == n ? 1 : 0;
    const auto& v = *r.values;
    for (int c : {0, 1, 2, 9}) {
      std::string t = v[static_cast<std::size_t>(c)].text();
      while (!t.empty() && t.back() == ' ') t.pop_back();
      const std::string u = latin1_to_utf8(t);
      worksheet_write_string(ws, row, static_cast<lxw_col_t>(c), u.c_str(), text[last]);
    }
    for (int c : {3, 4}) {
      const Date d = v[static_cast<std::size_t>(c)].date();
      lxw_datetime dt = {d.year(), d.month(), d.day(), 0, 0, 0};
      worksheet_write_datetime(ws, row, static_cast<lxw_col_t>(c), &dt, date[last]);
    }
    worksheet_write_number(ws, row, 5, v[5].number(), n0[last]);
    for (int c : {6, 7, 8})
      worksheet_write_number(ws, row, static_cast<lxw_col_t>(c), v[static_cast<std::size_t>(c)].number(), n2[last]);
    ++row;
    return true;
  });
  const std::string rng = "D4:D" + std::to_string(row);
  for (int c : {5, 6, 7}) {
    const char col = static_cast<char>('A' + c);
    const std::string f =
        std::string("=SUBTOTAL(") + (c == 6 ? "1" : "9") + ", " + col + "4:" + col + std::to_string(row) + ")";
    worksheet_write_formula(ws, row + 1, static_cast<lxw_col_t>(c), f.c_str(), tot);
  }
  worksheet_freeze_panes(ws, 3, 1);
  worksheet_autofilter(ws, 2, 0, row - 1, 9);
  const std::string ref = "=Ventas!$A$3:$J$" + std::to_string(row);
  workbook_define_name(wbk, "Ventas!rango_tabla", ref.c_str());
  workbook_close(wbk);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string only = argc > 2 ? argv[2] : "";
  Settings st;
  st.set("export.viewer", "none");
  st.set("export.folder", private_temp_dir().value());
  set_settings(st);
  const std::string ref_path = private_temp_dir().value() + "/reference.xlsx";
  if (only == "ours" || only == "reference") {
    const Measure m = in_child(rows, [&] { only == "ours" ? ours() : reference(ref_path); });
    std::printf("%s %d rows: %.3f s, peak +%ld KiB\n", only.c_str(), rows, m.seconds, m.extra_kb);
    return 0;
  }
  std::printf("export of a %d x 10 cursor to a formatted sheet\n", rows);
  const Measure small = in_child(rows / 4, ours);
  const Measure ourm = in_child(rows, ours);
  const Measure refm = in_child(rows, [&] { reference(ref_path); });
  std::printf("  veltrana     %8.3f s   peak +%7ld KiB   (%d rows: %.3f s, +%ld KiB)\n", ourm.seconds, ourm.extra_kb,
              rows / 4, small.seconds, small.extra_kb);
  std::printf("  libxlsxwriter %7.3f s   peak +%7ld KiB   (constant-memory mode)\n", refm.seconds, refm.extra_kb);
  std::printf("  ratio %.2f (target <= 0.70)\n", refm.seconds > 0 ? ourm.seconds / refm.seconds : 0.0);
  // Two more exports of the same cursor, in this process: the same bytes?
  fill(rows);
  ours();
  const std::string a = slurp(last_path);
  ours();
  const std::string b = slurp(last_path);
  std::printf("  sizes: veltrana %zu bytes, libxlsxwriter %zu bytes; same bytes on a second export: %s\n", a.size(),
              slurp(ref_path).size(), !a.empty() && a == b ? "yes" : "NO");
  return a == b ? 0 : 1;
}
