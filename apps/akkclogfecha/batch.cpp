#include "batch.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "vt/context.h"
#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/group.h"
#include "vt/data/qodata.h"
#include "vt/data/repeat.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/messages/dates.h"
#include "vt/messages/messages.h"
#include "vt/numfmt.h"
#include "vt/settings.h"
#include "vt/startup/prologue.h"

namespace vt::batch {

const char* const kSqlP36142 =
    "SELECT Nro_acreed, CDocuNro, CDocuTip, CDocuStatu, CDocuFchEm FROM CDOCUM WHERE (CDocuFchEm >= ?) AND "
    "(CDocuStatu >= 0) AND (CDocuFchEm <= ?) ORDER BY CDocuFchEm ";
const char* const kSqlP36144 =
    "SELECT CDocuTip, CDocuNro, Nro_acreed, CDocuNroLi FROM CDOCUL WHERE (CDocuTip = ? AND CDocuNro = ? AND "
    "Nro_acreed = ?) AND (CDocuTip = ? and CDocuNro = ? and Nro_acreed = ?) ORDER BY CDocuTip, CDocuNro, "
    "Nro_acreed, CDocuNroLi ";
const char* const kSqlP36143 =
    "SELECT CDocuTip, CDocuNro, Nro_acreed, CLogFecha, CDocuNroLi FROM CDOCUL WHERE CDocuTip = ? AND CDocuNro = ? "
    "AND Nro_acreed = ? AND CDocuNroLi = ?  FOR UPDATE OF CLogFecha";
const char* const kSqlP36145 =
    "UPDATE CDOCUL SET CLogFecha=?  WHERE CDocuTip = ? AND CDocuNro = ? AND Nro_acreed = ? AND CDocuNroLi = ?";

namespace {

constexpr const char* kProgram = "PKKCLOGFECHA";

// A classified call.
int mrc(Status16 status) { return Qo_odbc_mrc(status, std::nullopt, "", kProgram); }

// The buffers of the statements' columns.
struct Buffers {
  // P36142
  double p36142_nro_acreed = 0, p36142_cdocunro = 0, p36142_cdocustatu = 0;
  std::string p36142_cdocutip;
  Date p36142_cdocufchem;
  // P36144
  std::string p36144_cdocutip;
  double p36144_cdocunro = 0, p36144_nro_acreed = 0, p36144_cdocunroli = 0;
  // P36143
  std::string p36143_cdocutip;
  double p36143_cdocunro = 0, p36143_nro_acreed = 0, p36143_cdocunroli = 0;
  Date p36143_clogfecha;
};

// The first diagnostic of the default connection's last failure.
std::string last_diagnostic() {
  std::string msg, state;
  std::int32_t native = 0;
  (void)QO_DB_GetFirstConnError(rt().hconn_default, 200, msg, 200, state, native);
  return alltrim(msg);
}

// What could not be read of a document row ("" when every column was read).
struct DocumentRead {
  bool key_ok[3] = {true, true, true};  // creditor, number, type
  std::string why;
  void note(Status16 st, int col, const char* what) {
    if (st != kDbError) return;  // kDbNoData: no row, nothing to read
    if (col <= 3) key_ok[col - 1] = false;
    if (why.empty()) why = std::string("the ") + what + " could not be read: " + last_diagnostic();
  }
};

DocumentRead read_p36142(Handle16 s, Buffers& b) {
  DocumentRead r;
  int null = 0;
  r.note(QO_DB_GetColLong(s, 1, b.p36142_nro_acreed, null), 1, "creditor (Nro_acreed)");
  r.note(QO_DB_GetColLong(s, 2, b.p36142_cdocunro, null), 2, "number (CDocuNro)");
  r.note(QO_DB_GetColStr(s, 3, b.p36142_cdocutip, null), 3, "type (CDocuTip)");
  r.note(QO_DB_GetColInt(s, 4, b.p36142_cdocustatu, null), 4, "status (CDocuStatu)");
  r.note(QO_DB_GetColDate(s, 5, b.p36142_cdocufchem, null), 5, "emission date (CDocuFchEm)");
  return r;
}

void read_p36144(Handle16 s, Buffers& b) {
  int null = 0;
  (void)QO_DB_GetColStr(s, 1, b.p36144_cdocutip, null);
  (void)QO_DB_GetColLong(s, 2, b.p36144_cdocunro, null);
  (void)QO_DB_GetColLong(s, 3, b.p36144_nro_acreed, null);
  (void)QO_DB_GetColInt(s, 4, b.p36144_cdocunroli, null);
}

void read_p36143(Handle16 s, Buffers& b) {
  int null = 0;
  (void)QO_DB_GetColStr(s, 1, b.p36143_cdocutip, null);
  (void)QO_DB_GetColLong(s, 2, b.p36143_cdocunro, null);
  (void)QO_DB_GetColLong(s, 3, b.p36143_nro_acreed, null);
  (void)QO_DB_GetColDate(s, 4, b.p36143_clogfecha, null);
  (void)QO_DB_GetColInt(s, 5, b.p36143_cdocunroli, null);
}

// Declares a statement when it is not declared yet: declaration, text,
// fetch size (when given) and binds, each classified.  Answers its handle.
template <typename Binds>
Handle16 declare(const char* name, int flag, const char* sql, int fetch_size, Binds&& binds) {
  Context& c = rt();
  Handle16 s = kNoHandle;
  if (QO_DB_StmtIsDef(c.hconn_default, name, s)) return s;
  (void)mrc(QO_DB_Declare_StmtEx(c.hconn_default, kProgram, name, "", flag, s));
  (void)mrc(QO_DB_Set_StmtCmdText(s, sql));
  if (fetch_size > 0) (void)mrc(QO_DB_Set_StmtFetchSize(s, fetch_size));
  binds(s);
  return s;
}

Handle16 declare_p36142() {
  return declare("P36142", 0, kSqlP36142, 10, [](Handle16 s) {
    (void)mrc(QO_DB_BindColLong(s, 1, 0));
    (void)mrc(QO_DB_BindColLong(s, 2, 0));
    (void)mrc(QO_DB_BindColStr(s, 3, 0, 7, 0));
    (void)mrc(QO_DB_BindColInt(s, 4, 0));
    (void)mrc(QO_DB_BindColDate(s, 5, 0));
    (void)mrc(QO_DB_BindParmDate(s, 1, 5, 9, 1, 0, 0));
    (void)mrc(QO_DB_BindParmDate(s, 2, 5, 9, 1, 0, 0));
  });
}

Handle16 declare_p36144() {
  return declare("P36144", 1, kSqlP36144, 0, [](Handle16 s) {
    (void)mrc(QO_DB_BindColStr(s, 1, 0, 7, 0));
    (void)mrc(QO_DB_BindColLong(s, 2, 0));
    (void)mrc(QO_DB_BindColLong(s, 3, 0));
    (void)mrc(QO_DB_BindColInt(s, 4, 0));
    for (int base : {0, 3}) {
      (void)mrc(QO_DB_BindParmStr(s, base + 1, 3, 1, 1, 0, 7, 0));
      (void)mrc(QO_DB_BindParmLong(s, base + 2, 1, 2, 7, 1, 0, 0));
      (void)mrc(QO_DB_BindParmLong(s, base + 3, 1, 2, 6, 1, 0, 0));
    }
  });
}

Handle16 declare_p36143() {
  return declare("P36143", 1, kSqlP36143, 0, [](Handle16 s) {
    (void)mrc(QO_DB_BindColStr(s, 1, 0, 7, 0));
    (void)mrc(QO_DB_BindColLong(s, 2, 0));
    (void)mrc(QO_DB_BindColLong(s, 3, 0));
    (void)mrc(QO_DB_BindColDate(s, 4, 0));
    (void)mrc(QO_DB_BindColInt(s, 5, 0));
    (void)mrc(QO_DB_BindParmStr(s, 1, 3, 1, 1, 0, 7, 0));
    (void)mrc(QO_DB_BindParmLong(s, 2, 1, 2, 7, 1, 0, 0));
    (void)mrc(QO_DB_BindParmLong(s, 3, 1, 2, 6, 1, 0, 0));
    (void)mrc(QO_DB_BindParmInt(s, 4, 2, 2, 3, 1, 0, 0));
  });
}

Handle16 declare_p36145() {
  return declare("P36145", 1, kSqlP36145, 0, [](Handle16 s) {
    (void)mrc(QO_DB_BindParmDate(s, 1, 5, 9, 1, 0, 0));
    (void)mrc(QO_DB_BindParmStr(s, 2, 3, 1, 1, 0, 7, 0));
    (void)mrc(QO_DB_BindParmLong(s, 3, 1, 2, 7, 1, 0, 0));
    (void)mrc(QO_DB_BindParmLong(s, 4, 1, 2, 6, 1, 0, 0));
    (void)mrc(QO_DB_BindParmInt(s, 5, 2, 2, 3, 1, 0, 0));
  });
}

std::string two_digits(int i) {
  std::string s = std::to_string(i);
  return s.size() < 2 ? "0" + s : s;
}

std::string document_name(const std::string& tip, double nro, double acreed, const bool* known = nullptr) {
  auto part = [&](int k, const std::string& text) { return known && !known[k] ? std::string("?") : text; };
  return part(2, rtrim(tip)) + " " + part(1, format_plain(nro)) + " (creditor " + part(0, format_plain(acreed)) + ")";
}

// One run of the batch.
class Run {
 public:
  explicit Run(BatchProgress& shown) : shown_(shown) {}

  RunResult run() {
    Date window_start = qoctod("DMY", "01/03/00");
    for (int i = 0; i <= 22; ++i) {
      shown_.window(i);
      const Date window_end = qoctod("DMY", "31/12/" + two_digits(i));
      for (int tries = 1;; ++tries) {
        year_skipped_.clear();
        if (window(window_start, window_end)) break;
        // A lock outlasted the bound while this year's work held locks: the
        // year is rolled back (its locks go) and started again.
        close_all();
        (void)mrc(QO_DB_ConnRollback(c_.hconn_default));
        const std::string year = std::to_string(window_end.year());
        if (tries >= kYearTries)
          qo_csabn(locked_ +
                   (deadlock_ ? std::string(" met a deadlock with another session")
                              : " stayed locked by another session for more than " +
                                    std::to_string(data::lock_bound().count() / 1000) + " seconds") +
                   " while the year " + year + " held locks; the year was rolled back and tried " +
                   std::to_string(tries) + " times.");
        ++result_.restarts;
        shown_.window_rolled_back();
        log::warn(locked_ + " stayed locked; the year " + year + " is rolled back and started again");
        // The sessions that waited for this year's locks go first.
        if (!data::pause_a_while(data::lock_bound() / 8)) {
          result_.cancelled = true;
          return std::move(result_);
        }
      }
      window_start = window_end.add_days(1);
      // One unit of work per window; the commit is made once (a lock conflict
      // on it is not repeated).
      if (c_.qoconnected && mrc(QO_DB_ConnCommit(c_.hconn_default)) == kClassOk) shown_.year_committed();
      for (auto& d : year_skipped_) result_.skipped.push_back(std::move(d));
      if (c_.usercancel) break;
    }
    result_.cancelled = c_.usercancel;
    return std::move(result_);
  }

 private:
  // A repeated call; the ending is kept for the caller to look at.
  template <typename Call>
  int repeated(Call&& call) {
    return qo_repeat(call, kProgram, std::nullopt, "", 1, &last_);
  }
  bool gave_up() const { return last_.end == RepeatEnd::GaveUp; }
  bool cancelled() const { return last_.end == RepeatEnd::Cancelled; }

  // The documents of one window; false when a lock outlasted the bound.
  bool window(Date start, Date end) {
    p36142_ = declare_p36142();
    (void)QO_DB_SetDate(p36142_, 1, start, 0);
    (void)QO_DB_SetDate(p36142_, 2, end, 0);
    int doc_rc = repeated([&] { return QO_DB_StmtFetchFirst(p36142_); });
    if (gave_up()) return locked("the documents of " + std::to_string(end.year()));
    if (cancelled()) doc_rc = kClassNoRows;
    DocumentRead read = read_p36142(p36142_, b_);
    const bool grouped = data::sends_groups(c_.hconn_default);
    std::vector<Doc> listed, unlisted;  // grouped: documents waiting for their round
    while (doc_rc != kClassNoRows) {
      if (doc_rc == kClassOk && !read.why.empty()) {
        skip(read);
      } else if (grouped && doc_rc == kClassOk) {
        unlisted.push_back(Doc{b_.p36142_cdocutip, b_.p36142_cdocunro, b_.p36142_nro_acreed, b_.p36142_cdocufchem, {}});
        if (unlisted.size() >= group_documents() && !round(listed, unlisted)) return false;
      } else {
        // A row in hand that is no plain document goes the way of the calls
        // one by one, after the documents before it.
        if (grouped && !flush(listed, unlisted)) return false;
        if (!document(Doc{b_.p36142_cdocutip, b_.p36142_cdocunro, b_.p36142_nro_acreed, b_.p36142_cdocufchem, {}}))
          return false;
      }
      if (grouped && c_.usercancel) break;
      doc_rc = repeated([&] { return QO_DB_StmtFetchNext(p36142_); });
      if (gave_up()) return locked("the documents of " + std::to_string(end.year()));
      if (cancelled()) break;
      read = read_p36142(p36142_, b_);
      if (c_.usercancel) break;
    }
    if (grouped && !flush(listed, unlisted)) return false;
    (void)mrc(QO_DB_SetClosable(p36142_));
    return true;
  }

  // ---- Documents sent in groups ----------------------------------------
  //
  // Where the connection sends groups, each round sends the reads for update
  // and the updates of the lines of the documents whose lines are known
  // (each document's date shown as it goes in), then the lists of lines of
  // the next documents, as one group; a round answers at once.  The server
  // sees each line read for update and then updated, in the order of one by
  // one; the lists of lines of the next documents (plain reads) come after
  // the updates of the documents before them.  An update goes with its
  // line's read, so a line that vanished since its list was read gets an
  // update that matches no row.  A cancel stops taking documents: those
  // shown are done, and the year is committed.

  struct Doc {
    std::string tip;
    double nro = 0, acreed = 0;
    Date fchem;
    std::vector<double> lines;
  };

  static std::size_t group_documents() {
    return static_cast<std::size_t>(std::clamp<long long>(settings().get_int("batch.group_documents", 50), 1, 1000));
  }

  // Rounds until every document taken is done.
  bool flush(std::vector<Doc>& listed, std::vector<Doc>& unlisted) {
    while (!listed.empty() || !unlisted.empty())
      if (!round(listed, unlisted)) return false;
    return true;
  }

  // One round: the lines of `listed` read and updated, the lines of
  // `unlisted` listed; then `listed` holds the documents just listed.  False
  // when a lock outlasted the bound.
  bool round(std::vector<Doc>& listed, std::vector<Doc>& unlisted) {
    p36143_ = declare_p36143();
    p36144_ = declare_p36144();
    p36145_ = declare_p36145();
    data::StatementGroup g(c_.hconn_default);
    // What each statement of the group is, for a lock message: the document
    // (in `listed`, else in `unlisted`) and the line (-1 for its list).
    struct What {
      bool listed;
      std::size_t doc;
      double line;
    };
    std::vector<What> what;
    std::size_t done = 0;  // documents of `listed` that went in
    bool queued = true;
    for (; done < listed.size() && queued; ++done) {
      const Doc& d = listed[done];
      if (c_.usercancel) break;
      qo_msgw(Value(qodtoc(d.fchem)));
      shown_.document_read();
      shown_.show();
      for (double line : d.lines) {
        (void)QO_DB_SetStr(p36143_, 1, d.tip, 7, 0);
        (void)QO_DB_SetLong(p36143_, 2, d.nro, 0);
        (void)QO_DB_SetLong(p36143_, 3, d.acreed, 0);
        (void)QO_DB_SetInt(p36143_, 4, line, 0);
        (void)QO_DB_SetDate(p36145_, 1, d.fchem, 0);
        (void)QO_DB_SetStr(p36145_, 2, d.tip, 7, 0);
        (void)QO_DB_SetLong(p36145_, 3, d.nro, 0);
        (void)QO_DB_SetLong(p36145_, 4, d.acreed, 0);
        (void)QO_DB_SetInt(p36145_, 5, line, 0);
        queued = mrc(g.fetch_first(p36143_)) == kClassOk && mrc(g.execute(p36145_)) == kClassOk;
        if (!queued) break;
        what.push_back({true, done, line});
        what.push_back({true, done, line});
      }
    }
    for (std::size_t k = 0; k < unlisted.size() && queued && !c_.usercancel; ++k) {
      const Doc& d = unlisted[k];
      for (int base : {0, 3}) {
        (void)QO_DB_SetStr(p36144_, base + 1, d.tip, 7, 0);
        (void)QO_DB_SetLong(p36144_, base + 2, d.nro, 0);
        (void)QO_DB_SetLong(p36144_, base + 3, d.acreed, 0);
      }
      queued = mrc(g.fetch_first(p36144_)) == kClassOk;
      what.push_back({false, k, -1});
    }
    if (!queued) {
      // Not even queued: the calls one by one say why.
      return one_by_one(listed, done, unlisted);
    }
    if (c_.usercancel) unlisted.clear();  // not taken: neither shown nor done
    RepeatOutcome out;
    const Status16 st = g.send(kProgram, &out);
    last_ = out;
    if (out.end == RepeatEnd::GaveUp) {
      const std::size_t k = g.failed_item();
      if (k >= what.size()) return locked("A line of the year");
      const Doc& d = what[k].listed ? listed[what[k].doc] : unlisted[what[k].doc];
      return locked(what[k].line < 0 ? "The lines of document " + document_name(d.tip, d.nro, d.acreed)
                                     : "The line " + format_plain(what[k].line) + " of document " +
                                           document_name(d.tip, d.nro, d.acreed));
    }
    if (out.end == RepeatEnd::Cancelled) {
      // The round was rolled back: what went before it is committed.
      listed.clear();
      unlisted.clear();
      return true;
    }
    if (st != kOk) {
      // The rule for any other failure in a group: the round was rolled
      // back; its statements go one by one, to meet it where it is.
      return one_by_one(listed, done, unlisted);
    }
    std::size_t item = 0;
    for (std::size_t k = 0; k < done; ++k) {
      for (std::size_t n = 0; n < listed[k].lines.size(); ++n, item += 2) {
        const int found = mrc(g.next());
        read_p36143(p36143_, b_);
        const int updated = mrc(g.next());
        (void)mrc(QO_DB_SetClosable(p36145_));
        if (found == kClassOk && updated == kClassOk) shown_.line_updated();
        Qo_odbc_rc(QO_DB_StmtClose(p36143_), kProgram);
      }
      (void)mrc(QO_DB_SetClosable(p36144_));
      (void)mrc(QO_DB_SetClosable(p36143_));
    }
    for (Doc& d : unlisted) {
      int rc = mrc(g.next());
      while (rc == kClassOk) {
        read_p36144(p36144_, b_);
        d.lines.push_back(b_.p36144_cdocunroli);
        rc = mrc(QO_DB_StmtFetchNext(p36144_));
      }
      (void)mrc(QO_DB_SetClosable(p36144_));
    }
    listed = std::move(unlisted);
    unlisted.clear();
    return true;
  }

  // The documents of a round that could not go as a group, one by one as
  // the calls go: `listed` up to `done`, then `unlisted`.
  bool one_by_one(std::vector<Doc>& listed, std::size_t done, std::vector<Doc>& unlisted) {
    for (std::size_t k = 0; k < done; ++k)
      if (!document(listed[k])) return false;
    listed.clear();
    for (const Doc& d : unlisted) {
      if (c_.usercancel) break;
      if (!document(d)) return false;
    }
    unlisted.clear();
    return true;
  }

  // A row that could not be read whole never becomes a value written: the
  // document's lines stay as they are.
  void skip(const DocumentRead& read) {
    SkippedDocument d{document_name(b_.p36142_cdocutip, b_.p36142_cdocunro, b_.p36142_nro_acreed, read.key_ok),
                      read.why};
    log::warn("document " + d.document + " skipped, its lines left untouched: " + d.why);
    year_skipped_.push_back(std::move(d));
    shown_.document_skipped();
  }

  // The lines of a document, one call at a time; false when a lock outlasted
  // the bound.
  bool document(const Doc& doc) {
    const std::string tip = doc.tip;
    const double nro = doc.nro, acreed = doc.acreed;
    const Date fchem = doc.fchem;
    qo_msgw(Value(qodtoc(fchem)));
    shown_.document_read();
    shown_.show();

    p36143_ = declare_p36143();
    p36144_ = declare_p36144();
    for (int base : {0, 3}) {
      (void)QO_DB_SetStr(p36144_, base + 1, tip, 7, 0);
      (void)QO_DB_SetLong(p36144_, base + 2, nro, 0);
      (void)QO_DB_SetLong(p36144_, base + 3, acreed, 0);
    }
    auto line_name = [&](double line) {
      return "The line " + format_plain(line) + " of document " + document_name(tip, nro, acreed);
    };
    int line_rc = repeated([&] { return QO_DB_StmtFetchFirst(p36144_); });
    if (gave_up()) return locked("The lines of document " + document_name(tip, nro, acreed));
    if (cancelled()) line_rc = kClassNoRows;
    read_p36144(p36144_, b_);

    while (line_rc != kClassNoRows) {
      const double line = b_.p36144_cdocunroli;
      (void)QO_DB_SetStr(p36143_, 1, tip, 7, 0);
      (void)QO_DB_SetLong(p36143_, 2, nro, 0);
      (void)QO_DB_SetLong(p36143_, 3, acreed, 0);
      (void)QO_DB_SetInt(p36143_, 4, line, 0);
      const int found = repeated([&] { return QO_DB_StmtFetchFirst(p36143_); });
      if (gave_up()) return locked(line_name(line));
      read_p36143(p36143_, b_);
      if (found == kClassOk && !cancelled()) {
        // The document's emission date, also when the line already has it.
        const Date new_date = fchem;
        p36145_ = declare_p36145();
        (void)QO_DB_SetDate(p36145_, 1, new_date, 0);
        (void)QO_DB_SetStr(p36145_, 2, tip, 7, 0);
        (void)QO_DB_SetLong(p36145_, 3, nro, 0);
        (void)QO_DB_SetLong(p36145_, 4, acreed, 0);
        (void)QO_DB_SetInt(p36145_, 5, line, 0);
        const int updated = repeated([&] { return QO_DB_StmtExecute(p36145_); });
        if (gave_up()) return locked(line_name(line));
        (void)mrc(QO_DB_SetClosable(p36145_));
        if (updated == kClassOk && !cancelled()) shown_.line_updated();
      }
      Qo_odbc_rc(QO_DB_StmtClose(p36143_), kProgram);
      line_rc = repeated([&] { return QO_DB_StmtFetchNext(p36144_); });
      if (gave_up()) return locked("The lines of document " + document_name(tip, nro, acreed));
      if (cancelled()) break;
      read_p36144(p36144_, b_);
      if (c_.usercancel) break;
    }
    (void)mrc(QO_DB_SetClosable(p36144_));
    (void)mrc(QO_DB_SetClosable(p36143_));
    return true;
  }

  bool locked(std::string what) {
    locked_ = std::move(what);
    deadlock_ = last_.deadlock;
    if (!locked_.empty()) locked_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(locked_[0])));
    return false;
  }

  void close_all() {
    for (Handle16 s : {p36145_, p36143_, p36144_, p36142_}) (void)mrc(QO_DB_SetClosable(s));
  }

  Context& c_ = rt();
  BatchProgress& shown_;
  Buffers b_;
  Handle16 p36142_ = kNoHandle, p36143_ = kNoHandle, p36144_ = kNoHandle, p36145_ = kNoHandle;
  RepeatOutcome last_;
  std::string locked_;
  bool deadlock_ = false;
  std::vector<SkippedDocument> year_skipped_;
  RunResult result_;
};

// The message before "Fin" when documents were skipped.
std::string skipped_message(const std::vector<SkippedDocument>& skipped) {
  std::string m = std::to_string(skipped.size()) +
                  (skipped.size() == 1 ? " document could not be read and was skipped"
                                       : " documents could not be read and were skipped") +
                  "; their lines were left untouched:";
  constexpr std::size_t kListed = 10;
  for (std::size_t i = 0; i < skipped.size() && i < kListed; ++i)
    m += "\n" + skipped[i].document + ": " + skipped[i].why;
  if (skipped.size() > kListed) m += "\n... and " + std::to_string(skipped.size() - kListed) + " more (see the log)";
  return m;
}

}  // namespace

RunResult kkclogfecha(BatchProgress* progress) {
  BatchProgress own(kWindows);
  return Run(progress ? *progress : own).run();
}

int akkclogfecha(const std::vector<std::string>& args) {
  // The program accepts one optional argument and does not use it.
  (void)args;
  ProgramStart start;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  start.program_path = ec ? std::string("akkclogfecha") : exe.string();
  prologue(start);
  prepare_main_window(start);
  BatchProgress progress(kWindows);
  const RunResult result = kkclogfecha(&progress);
  if (rt().usercancel) progress.cancelled();
  if (!result.skipped.empty()) qo_errmw(Value(skipped_message(result.skipped)));
  progress.finish();
  qo_errmw(Value("Fin"));
  epilogue();
  return result.skipped.empty() ? 0 : kExitSkipped;
}

}  // namespace vt::batch
