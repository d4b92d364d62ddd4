// Builds an envelope of 1,000 e-invoices with 20 lines each, writes it
// (toXml, UTF-8, file), and reads it back into a fresh envelope; reports
// documents per second for each step and the memory reading takes, which
// must stay within a small multiple of the document's size.
//
//   bench_sdt [invoices] [lines]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vt/cfe/catalogue.h"
#include "vt/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
// What the reader itself may hold beyond the objects it fills, in times the
// document's size (the objects are the result, not the reader's cost).
constexpr double kReaderBudget = 4.0;

double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long rss_kb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void put(vt::sdt::xsdt& o, const char* m, vt::Value v) {
  if (!o.set(m, std::move(v))) {
    std::fprintf(stderr, "bench: %s has no member %s\n", o.class_name().c_str(), m);
    std::exit(2);
  }
}

vt::sdt::SdtRef invoice(int n, int lines) {
  auto cfe = vt::cfe::create("dgi_CFEDefType");
  vt::sdt::xsdt& f = *cfe->obj("efact");
  put(f, "tmstfirma", "2024-05-10T10:20:30-03:00");
  vt::sdt::xsdt& enc = *f.obj("encabezado");
  vt::sdt::xsdt& id = *enc.obj("iddoc");
  put(id, "tipocfe", 111);
  put(id, "serie", "A");
  put(id, "nro", n);
  put(id, "fchemis", "2024-05-10");
  put(id, "fmapago", 2);
  vt::sdt::xsdt& em = *enc.obj("emisor");
  put(em, "rucemisor", "215555550018");
  put(em, "rznsoc",
      "Comercial Ca\xF1"
      "ada S.A.");
  put(em, "cdgdgisucur", 1);
  put(em, "domfiscal", "Av. 18 de Julio 1234");
  put(em, "ciudad", "Montevideo");
  put(em, "departamento", "Montevideo");
  vt::sdt::xsdt& re = *enc.obj("receptor");
  put(re, "tipodocrecep", 2);
  put(re, "codpaisrecep", "UY");
  put(re, "docrecep", "210000000011");
  put(re, "rznsocrecep", "Cliente S.R.L.");
  put(re, "dirrecep", "Rambla 1");
  put(re, "ciudadrecep", "Montevideo");
  vt::sdt::xsdt& to = *enc.obj("totales");
  put(to, "tpomoneda", "UYU");
  put(to, "mntnetoivatasabasica", 1000.0 * lines);
  put(to, "ivatasamin", 10);
  put(to, "ivatasabasica", 22);
  put(to, "mntivatasabasica", 220.0 * lines);
  put(to, "mnttotal", 1220.0 * lines);
  put(to, "cantlindet", lines);
  put(to, "mntpagar", 1220.0 * lines);
  vt::sdt::sdtCollection* items = f.obj("detalle")->list("items");
  for (int i = 1; i <= lines; ++i) {
    auto l = vt::cfe::create("dgi_Item_Det_Fact");
    put(*l, "nrolindet", i);
    auto cod = vt::cfe::create("dgi_Item_Det_FactCodItem");
    put(*cod, "tpocod", "INT1");
    put(*cod, "cod", "A-" + std::to_string(i));
    l->list("coditems")->add(cod);
    put(*l, "indfact", 3);
    put(*l, "nomitem",
        "Art\xED"
        "culo n\xFA"
        "mero " +
            std::to_string(i));
    put(*l, "cantidad", 2.5);
    put(*l, "unimed", "kg");
    put(*l, "preciounitario", 400);
    put(*l, "montoitem", 1000);
    items->add(l);
  }
  vt::sdt::xsdt& cae = *f.obj("caedata");
  put(cae, "cae_id", 90110002811.0);
  put(cae, "dnro", 1);
  put(cae, "hnro", 5000);
  put(cae, "fecvenc", "2025-12-31");
  return cfe;
}

int read_only(const char* path) {
  const long before = rss_kb();
  auto env = vt::cfe::create("dgi_EnvioCFE");
  auto t0 = Clock::now();
  vt::sdt::ReadStatus st = env->read_file(path);
  auto t1 = Clock::now();
  if (!st.ok()) {
    std::fprintf(stderr, "bench: reading failed: %s\n", st.message.c_str());
    return 2;
  }
  const int n = env->list("cfes")->count();
  std::printf("read      %8.0f documents/s  (%d documents, %.3f s)\n", n / secs(t0, t1), n, secs(t0, t1));
  // The document tree is gone once read_file returns: what stays is the objects.
  std::printf("%ld %ld %ld\n", before, peak_kb(), rss_kb());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") return read_only(argv[2]);
  const int docs = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 20;

  auto t0 = Clock::now();
  auto env = vt::cfe::create("dgi_EnvioCFE");
  vt::sdt::xsdt& car = *env->obj("caratula");
  put(car, "rutreceptor", "214844360018");
  put(car, "rucemisor", "215555550018");
  put(car, "idemisor", 1);
  put(car, "cantcfe", docs);
  put(car, "fecha", "2024-05-10T10:21:00-03:00");
  put(car, "x509certificate", "MIIB");
  for (int i = 1; i <= docs; ++i) env->list("cfes")->add(invoice(i, lines));
  auto t1 = Clock::now();
  vt::xml::XmlText text = env->toXml();
  auto t2 = Clock::now();
  vt::xml::Utf8Xml bytes = text.utf8();
  const std::string path = vt::private_temp_dir().value() + "/bench_envelope.xml";
  if (!vt::xml::save_xml_file(path, bytes)) {
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    return 2;
  }
  auto t3 = Clock::now();
  const double mb = bytes.bytes().size() / 1048576.0;
  std::printf("envelope: %d e-invoices x %d lines, %.1f MB\n", docs, lines, mb);
  std::printf("build     %8.0f documents/s  (%.3f s)\n", docs / secs(t0, t1), secs(t0, t1));
  std::printf("toXml     %8.0f documents/s  (%.3f s, %.0f MB/s)\n", docs / secs(t1, t2), secs(t1, t2),
              mb / secs(t1, t2));
  std::printf("utf8+save %8.0f documents/s  (%.3f s)\n", docs / secs(t2, t3), secs(t2, t3));
  std::printf("peak memory while building and writing: %.0f MB\n", peak_kb() / 1024.0);
  std::fflush(stdout);

  // Reading in a process of its own, so that its memory is its alone.
  int fds[2];
  if (pipe(fds) != 0) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl("/proc/self/exe", argv[0], "--read", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t r;
  while ((r = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: the reading process failed\n%s", out.c_str());
    return 1;
  }
  std::size_t last = out.rfind('\n', out.size() - 2);
  long before = 0, peak = 0, after = 0;
  std::sscanf(out.c_str() + (last == std::string::npos ? 0 : last + 1), "%ld %ld %ld", &before, &peak, &after);
  std::fwrite(out.data(), 1, last == std::string::npos ? 0 : last + 1, stdout);
  const double held = (peak - before) / 1024.0;
  const double objects = (after - before) / 1024.0;
  const double reader = held - objects;
  std::printf(
      "reading peak %.0f MB = %.1f x the document: objects read %.0f MB (%.1f x), "
      "the reader itself %.0f MB (%.1f x, budget %.0f x)\n",
      held, held / mb, objects, objects / mb, reader, reader / mb, kReaderBudget);
  std::remove(path.c_str());
  return reader / mb <= kReaderBudget ? 0 : 1;
}
