/*
 * Turns the document loaded in a form into a PDF file and opens it. print_document drives the
 * work: it turns away a form with nothing stored or with work pending, reads header and lines
 * again from the database, builds the file path and hands both to a CR50100. InitRPT creates the
 * PDF object and Layout draws on it, so Layout does nothing unless InitRPT succeeded. The outcome
 * comes back through written_, which print_document checks after the run. An empty string is
 * returned for every refusal or failure.
 */
#include "docreport.h"

#include <filesystem>
#include <memory>

#include "keyset.h"
#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/dialogs/qoshellf.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/report/rptpdf.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace vt::example {
namespace {

constexpr const char* kFont = "MS Sans Serif";

// Letters and digits of a key part, for the file name.
std::string file_part(std::string_view s) {
  // Only ASCII letters and digits survive, whatever the locale, so separators and accented letters
  // cannot reach the path: "F/C 1" gives "FC1". The "x" keeps the name's part from being empty.
  std::string out;
  for (char c : alltrim(s)) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) out += c;
  }
  return out.empty() ? "x" : out;
}

std::string date_text(Date d) { return d.empty() ? std::string("-") : dtoc(d, rt().set); }

}  // namespace

std::string status_text(int status) {
  switch (status) {
    case 0: return "Pendiente";
    case 1: return "Emitido";
    case 2: return "Enviado";
    case 3: return "Anulado";
    // A status outside 0 to 3 prints as its number, so 7 gives "7".
    default: return std::to_string(status);
  }
}

bool read_printed_document(const DocumentKey& key, PrintedDocument& out, bool& ok) {
  out = PrintedDocument{};
  out.key = key;
  CDocumStore header;
  ok = true;
  if (!header.read(key, out.data, ok)) return false;
  // The paging key is the line number alone, which works because the filter below fixes the
  // document: the number has to be unique only within it. Pages of 256 rows are a reading size and
  // have nothing to do with the printed pages.
  KeysetReader lines("PCR50100", "P50121", "CDOCUL",
                     {{"CDocuNroLi", ColKind::Int, 0, false}, {"CLogFecha", ColKind::Date, 0, true}}, {0}, 256);
  lines.set_filter("CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ?",
                   {{ColKind::Text, Value(key.tip)},
                    {ColKind::Long, Value(static_cast<double>(key.nro))},
                    {ColKind::Long, Value(static_cast<double>(key.acreed))}});
  std::vector<Value> row;
  while (lines.next(row, ok)) out.lines.emplace_back(static_cast<int>(row[0].number()), row[1].date());
  // next() returns false both at the end and on a failure, so ok decides whether the list is
  // complete.
  return ok;
}

CR50100::CR50100(PrintedDocument doc, std::string file)
    : CQOReport("CR50100"), doc_(std::move(doc)), file_(std::move(file)) {
  Caption = "Documento";
}

void CR50100::InitRPT() {
  auto pdf = std::make_shared<report::QORptPDF>();
  int h = 0;
  double x = 96, y = 96;
  if (!pdf->QoPrInit(h, "PRN", x, y, "", Value(), "", "", 0, report::kPortrait, report::kPaperA4, 0, 0, 100, 1, 0, 0, 0,
                     0) ||
      !pdf->QoSetDocName(h, file_)) {
    log::error("document report: " + file_ + " cannot be made");
    return;
  }
  // Set only once the PDF and its file name are accepted. After a failure Layout finds no QORptPDF
  // here and returns, written_ stays false, and print_document shows the message.
  qoprnobj = pdf;
}

void CR50100::Layout() {
  auto pdf = std::dynamic_pointer_cast<report::QORptPDF>(qoprnobj);
  if (!pdf) return;
  const int h = 0;
  int flag = 0;
  // Rounds up to whole pages: 36 lines give 1, 37 give 2. No lines would give 0, and the minimum
  // of 1 still prints the header and the "no lines" text.
  const int total = std::max<int>(1, static_cast<int>((doc_.lines.size() + kLinesPerPage - 1) / kLinesPerPage));
  const std::string tip = alltrim(doc_.key.tip);
  std::size_t next = 0;
  for (int page = 1; page <= total; ++page) {
    (void)pdf->QoStartPg(h, flag);
    // Title and the header's fields in a frame.
    (void)pdf->QoDwTextNB(h, "Documento " + tip + " " + std::to_string(doc_.key.nro), 72, 64, 720, 96, kFont, 16, 0, 1,
                          0, 0, 0, 1, 0, 0, 0);
    (void)pdf->QoDwRect(h, 72, 108, 720, 228, 1, 0, 0, 0, 1, 236, 240, 248);
    const std::pair<std::string, std::string> fields[] = {
        {"Tipo:", tip},
        {"N\xFAmero:", std::to_string(doc_.key.nro)},
        {"Acreedor:", std::to_string(doc_.key.acreed)},
        {"Fecha de emisi\xF3n:", date_text(doc_.data.fchem)},
        {"Estado:", status_text(doc_.data.statu)},
    };
    // Five fields 21 units apart start at 116, so the last one ends at 220, inside the frame that
    // closes at 228. Another field needs a taller frame and a lower table.
    double top = 116;
    for (const auto& [label, value] : fields) {
      (void)pdf->QoDwTextNB(h, label, 84, top, 250, top + 20, kFont, 10, 2, 1, 0, 0, 0, 1, 0, 0, 0);
      (void)pdf->QoDwTextNB(h, value, 262, top, 700, top + 20, kFont, 10, 0, 0, 0, 0, 0, 1, 0, 0, 0);
      top += 21;
    }
    // The lines.
    top = 252;
    (void)pdf->QoDwRect(h, 72, top, 720, top + 24, 1, 0, 0, 0, 1, 210, 218, 232);
    (void)pdf->QoDwTextNB(h, "L\xEDnea", 80, top + 4, 200, top + 22, kFont, 10, 2, 1, 0, 0, 0, 1, 0, 0, 0);
    (void)pdf->QoDwTextNB(h, "Fecha de registro", 240, top + 4, 700, top + 22, kFont, 10, 0, 1, 0, 0, 0, 1, 0, 0, 0);
    top += 28;
    if (doc_.lines.empty()) {
      (void)pdf->QoDwTextNB(h, "El documento no tiene l\xEDneas.", 80, top, 700, top + 20, kFont, 10, 0, 0, 1, 0, 0, 1,
                            0, 0, 0);
    }
    // next runs on across the pages while k starts again on each. 36 rows of 22 units from 280 end
    // at 1072, just above the page number at 1080, so kLinesPerPage and the row height must change
    // together.
    for (int k = 0; k < kLinesPerPage && next < doc_.lines.size(); ++k, ++next) {
      const auto& [line, log] = doc_.lines[next];
      (void)pdf->QoDwTextNB(h, std::to_string(line), 80, top, 200, top + 20, kFont, 10, 2, 0, 0, 0, 0, 1, 0, 0, 0);
      (void)pdf->QoDwTextNB(h, date_text(log), 240, top, 700, top + 20, kFont, 10, 0, 0, 0, 0, 0, 1, 0, 0, 0);
      (void)pdf->QoDwLine(h, 72, top + 21, 720, top + 21, 0.5, 170, 170, 170);
      top += 22;
    }
    (void)pdf->QoDwTextNB(h, "P\xE1gina " + std::to_string(page) + " de " + std::to_string(total), 72, 1080, 720, 1100,
                          kFont, 8, 2, 0, 0, 0, 0, 1, 90, 90, 90);
    (void)pdf->QoEndPg(h, flag);
  }
  // The file counts as written only when closing the document reports 1; otherwise pages_ stays 0
  // too.
  written_ = pdf->QoEndDoc(h, flag) == 1;
  pages_ = written_ ? total : 0;
  (void)pdf->QoEndPrn(h, flag);
}

std::string print_document(CW50100& form) {
  if (!form.has_loaded() || !form.document_exists()) {
    qo_errmw(Value("No hay un documento grabado para imprimir."));
    return {};
  }
  // Lines stored or deleted but not confirmed are in the unit of work, which
  // this connection's reads would see: they are not printed as stored.
  if (form.work_pending()) {
    qo_errmw(Value("Confirme el documento antes de imprimirlo."));
    return {};
  }
  PrintedDocument doc;
  bool ok = true;
  if (!read_printed_document(form.loaded_key(), doc, ok)) {
    // With ok false the reader has already shown its own message.
    if (ok) qo_errmw(Value("No hay un documento grabado para imprimir."));
    return {};
  }
  std::string folder = settings().get_or("report.folder", "");
  if (folder.empty()) {
    auto tmp = private_temp_dir();
    if (!tmp) {
      qo_errmw(Value("No hay una carpeta para el informe: " + tmp.error().message));
      return {};
    }
    folder = *tmp;
  }
  // The path is built before doc is moved into the report, since its key is read here.
  std::string file =
      (std::filesystem::path(folder) / ("documento-" + file_part(doc.key.tip) + "-" + std::to_string(doc.key.nro) +
                                        "-" + std::to_string(doc.key.acreed) + ".pdf"))
          .string();
  CR50100 rep(std::move(doc), file);
  if (!report::run_report(rep) || !rep.written()) {
    qo_errmw(Value("No se pudo escribir el informe " + file + "."));
    return {};
  }
  // If opening fails the result is empty, although the PDF has been written and stays in the
  // folder.
  if (dialogs::OpenDocument(Value(file)) != 1) return {};
  return file;
}

}  // namespace vt::example
