/*
 * Keeps the running counts of a batch run and turns them into a progress text and a closing
 * summary line, worded in the language of qo_msgl. Counts go up one event at a time in totals_,
 * and a copy taken when a window starts lets a rollback put them back. The caller opens a window
 * before counting in it, and marks a cancel before finish, since the summary's last word depends
 * on it.
 */
#include "batchprogress.h"

#include <cstdio>

#include "vt/context.h"
#include "vt/ui.h"

namespace vt::batch {

namespace {

struct Words {
  const char* year;
  const char* documents;
  const char* lines;
  const char* read;
  const char* skipped;
  const char* updated;
  const char* years;
  const char* complete;
  const char* cancelled;
};

// Latin-1 text.
const Words& words() {
  // The literal is split after \xed because a hex escape takes in every hex digit that follows,
  // and the d of "dos" is one. The initializers follow the field order of Words.
  static const Words spa{"a\xf1o",
                         "documentos",
                         "l\xedneas",
                         "documentos le\xed"
                         "dos",
                         "documentos omitidos",
                         "l\xedneas actualizadas",
                         "a\xf1os confirmados",
                         "completo",
                         "cancelado"};
  static const Words por{"ano",
                         "documentos",
                         "linhas",
                         "documentos lidos",
                         "documentos ignorados",
                         "linhas atualizadas",
                         "anos confirmados",
                         "conclu\xed"
                         "do",
                         "cancelado"};
  static const Words ita{
      "anno",       "documenti", "righe", "documenti letti", "documenti saltati", "righe aggiornate", "anni confermati",
      "completato", "annullato"};
  static const Words eng{"year",          "documents",       "lines",    "documents read", "documents skipped",
                         "lines updated", "years committed", "complete", "cancelled"};
  // Any other value, an empty one included, gets English.
  const std::string& l = rt().qo_msgl;
  if (l == "spa") return spa;
  if (l == "por") return por;
  if (l == "ita") return ita;
  return eng;
}

}  // namespace

std::string elapsed_text(std::chrono::steady_clock::duration d) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char buf[32];
  // Part seconds are dropped first: 65 s gives "1:05", 3599 s "59:59" and 3600 s "1:00:00".
  if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  }
  return buf;
}

BatchProgress::BatchProgress(int windows, Clock::time_point start) : windows_(windows), start_(start) {}

void BatchProgress::window(int index) {
  window_ = index;
  // Taken once per window, so each retry of the same window goes back to the same counts.
  at_window_ = totals_;
}
void BatchProgress::window_rolled_back() {
  // The year count is left alone, as it goes up only after a commit.
  totals_.documents = at_window_.documents;
  totals_.skipped = at_window_.skipped;
  totals_.lines = at_window_.lines;
}
void BatchProgress::document_read() { ++totals_.documents; }
void BatchProgress::document_skipped() { ++totals_.skipped; }
void BatchProgress::line_updated() { ++totals_.lines; }
void BatchProgress::year_committed() { ++totals_.years; }

std::string BatchProgress::progress_text(Clock::time_point now) const {
  const Words& w = words();
  // The index counts from 0, so the first of 23 windows shows as 1/23.
  return std::string(w.year) + " " + std::to_string(window_ + 1) + "/" + std::to_string(windows_) + " \xb7 " +
         std::to_string(totals_.documents) + " " + w.documents + " \xb7 " + std::to_string(totals_.lines) + " " +
         w.lines + " \xb7 " + elapsed_text(now - start_);
}

std::string BatchProgress::summary(Clock::time_point now) const {
  const Words& w = words();
  const std::string skipped =
      totals_.skipped > 0 ? std::to_string(totals_.skipped) + " " + w.skipped + ", " : std::string();
  return "akkclogfecha: " + std::to_string(totals_.documents) + " " + w.read + ", " + skipped +
         std::to_string(totals_.lines) + " " + w.updated + ", " + std::to_string(totals_.years) + " " + w.years + ", " +
         elapsed_text(now - start_) + ", " + (totals_.cancelled ? w.cancelled : w.complete);
}

void BatchProgress::show(Clock::time_point now) {
  // shown_window_ starts at -1, so the first call is drawn whatever the interval.
  if (window_ == shown_window_ && now - last_shown_ < interval_) return;
  shown_window_ = window_;
  last_shown_ = now;
  // The bar counts the windows finished; the text names the one in hand.
  ui::current().status_progress(window_, windows_, progress_text(now));
}

void BatchProgress::finish(Clock::time_point now) {
  totals_.elapsed = now - start_;
  // Uses the years committed, not window_: a full run ends at 23 of 23, though window_ stops at
  // 22.
  ui::current().status_progress(totals_.years, windows_, progress_text(now));
  ui::current().report_line(summary(now));
}

}  // namespace vt::batch
