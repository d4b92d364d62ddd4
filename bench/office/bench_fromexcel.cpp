// Reads a workbook of N rows x 10 columns (texts, numbers, dates) into the
// work cursor with fromexcel, and writes the same workbook with the
// streaming writer, each in a child process of its own: wall time, and the
// peak memory added beyond what the process held before.  Rows: argument 1
// (default 60000); the read also runs at a quarter of that, to show whether
// memory grows with the rows.  Target: the read within 1.0 x the write.
//
// For timing each as a whole process (with /usr/bin/time or a benchmark
// runner): "bench_fromexcel write FILE [ROWS]" only writes the workbook,
// "bench_fromexcel read FILE" only reads it into the work cursor.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vt/context.h"
#include "vt/export/export.h"
#include "vt/localtable/table.h"
#include "vt/office/fromexcel.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/xlsx.h"

using namespace vt;

namespace {

long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
  return 0;
}

struct Measure {
  double seconds = 0;
  long extra_kb = 0;
  long records = 0;
};

template <typename F>
Measure in_child(F f) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long base = status_kb("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    const long n = f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Measure m{s, status_kb("VmHWM") - base, n};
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

long write_book(int rows, const std::string& path) {
  wb::Workbook book;
  wb::Worksheet* ws = nullptr;
  if (book.add_sheet("Datos", wb::SheetMode::Streaming, &ws) != wb::Status::Ok) return -1;
  wb::Style ds;
  ds.number_format = "dd/mm/yyyy";
  const wb::StyleId date = book.add_style(ds);
  const char* heads[] = {"CODIGO", "NOMBRE", "CIUDAD", "FECHA", "ALTA", "CANT", "PRECIO", "IMPORTE", "DESC", "NOTA"};
  for (int c = 0; c < 10; ++c) (void)ws->set_text(1, c + 1, heads[c]);
  const char* cities[] = {"Montevideo", "Salto", "Paysand\xFA", "Rivera", "Maldonado"};
  for (int i = 0; i < rows; ++i) {
    const int r = i + 2;
    (void)ws->set_text(r, 1, "C" + std::to_string(100000 + i));
    (void)ws->set_text(r, 2, "Cliente n\xFAmero " + std::to_string(i));
    (void)ws->set_text(r, 3, cities[i % 5]);
    (void)ws->set_date(r, 4, Date::ymd(2020 + i % 4, 1 + i % 12, 1 + i % 28), date);
    (void)ws->set_date(r, 5, Date::ymd(2010 + i % 10, 1 + i % 12, 1 + i % 28), date);
    (void)ws->set_number(r, 6, i % 97);
    (void)ws->set_number(r, 7, 10.5 + i % 1000);
    (void)ws->set_number(r, 8, (i % 97) * (10.5 + i % 1000));
    (void)ws->set_number(r, 9, i % 15);
    (void)ws->set_text(r, 10, i % 3 ? "ok" : "revisar");
  }
  return wb::write_xlsx(book, path) == wb::Status::Ok ? rows : -1;
}

long read_book(const std::string& path) {
  auto r = office::fromexcel(Value(path));
  if (!r) {
    std::fprintf(stderr, "fromexcel failed: %s\n", r.error().message.c_str());
    return -1;
  }
  return static_cast<long>(r->records);
}

}  // namespace

int main(int argc, char** argv) {
  Settings st;
  st.use_environment(false);
  set_settings(st);
  rt().set.date_format = DateFormat::British;
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "write") return write_book(argc > 3 ? std::atoi(argv[3]) : 60000, argv[2]) < 0 ? 1 : 0;
  if (mode == "read") return read_book(argv[2]) < 0 ? 1 : 0;
  const int rows = argc > 1 ? std::atoi(argv[1]) : 60000;
  const std::string dir = private_temp_dir().value();
  const std::string big = dir + "/big.xlsx", small = dir + "/small.xlsx";
  if (write_book(rows, big) < 0 || write_book(rows / 4, small) < 0) return 1;
  const Measure w = in_child([&] { return write_book(rows, dir + "/again.xlsx"); });
  const Measure r_small = in_child([&] { return read_book(small); });
  const Measure r = in_child([&] { return read_book(big); });
  std::printf("fromexcel of a %d x 10 workbook\n", rows);
  std::printf("  read     %7.3f s   peak +%7ld KiB   %ld records   (%d rows: %.3f s, +%ld KiB)\n", r.seconds,
              r.extra_kb, r.records, rows / 4, r_small.seconds, r_small.extra_kb);
  std::printf("  write    %7.3f s   peak +%7ld KiB\n", w.seconds, w.extra_kb);
  std::printf("  ratio %.2f (target <= 1.00)\n", w.seconds > 0 ? r.seconds / w.seconds : 0.0);
  return r.records == rows + 1 ? 0 : 1;
}
