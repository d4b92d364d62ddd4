#include "batch.h"

#include <cstdint>
#include <filesystem>

#include "vt/context.h"
#include "vt/data/adapters.h"
#include "vt/data/classify.h"
#include "vt/data/qodata.h"
#include "vt/messages/dates.h"
#include "vt/messages/messages.h"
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

// A repeated call: made with qo_eop set to 1, and again while it is not 0.
template <typename Call>
int repeated(Call&& call) {
  rt().qo_eop = kEopRepeat;
  int cls = kClassOk;
  do {
    cls = Qo_odbc_mrc(call(), std::nullopt, "", kProgram);
  } while (rt().qo_eop != kEopCarryOn);
  return cls;
}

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

void read_p36142(Handle16 s, Buffers& b) {
  int null = 0;
  (void)QO_DB_GetColLong(s, 1, b.p36142_nro_acreed, null);
  (void)QO_DB_GetColLong(s, 2, b.p36142_cdocunro, null);
  (void)QO_DB_GetColStr(s, 3, b.p36142_cdocutip, null);
  (void)QO_DB_GetColInt(s, 4, b.p36142_cdocustatu, null);
  (void)QO_DB_GetColDate(s, 5, b.p36142_cdocufchem, null);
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

}  // namespace

void kkclogfecha(BatchProgress* progress) {
  Context& c = rt();
  BatchProgress own(kWindows);
  BatchProgress& shown = progress ? *progress : own;
  Buffers b;
  Handle16 p36142 = kNoHandle, p36143 = kNoHandle, p36144 = kNoHandle, p36145 = kNoHandle;

  Date window_start = qoctod("DMY", "01/03/00");
  for (int i = 0; i <= 22; ++i) {
    shown.window(i);
    const Date window_end = qoctod("DMY", "31/12/" + two_digits(i));
    p36142 = declare_p36142();
    (void)QO_DB_SetDate(p36142, 1, window_start, 0);
    (void)QO_DB_SetDate(p36142, 2, window_end, 0);
    int doc_rc = repeated([&] { return QO_DB_StmtFetchFirst(p36142); });
    read_p36142(p36142, b);

    while (doc_rc != kClassNoRows) {
      const std::string tip = b.p36142_cdocutip;
      const double nro = b.p36142_cdocunro, acreed = b.p36142_nro_acreed;
      const Date fchem = b.p36142_cdocufchem;
      qo_msgw(Value(qodtoc(fchem)));
      shown.document_read();
      shown.show();

      p36143 = declare_p36143();
      p36144 = declare_p36144();
      for (int base : {0, 3}) {
        (void)QO_DB_SetStr(p36144, base + 1, tip, 7, 0);
        (void)QO_DB_SetLong(p36144, base + 2, nro, 0);
        (void)QO_DB_SetLong(p36144, base + 3, acreed, 0);
      }
      int line_rc = repeated([&] { return QO_DB_StmtFetchFirst(p36144); });
      read_p36144(p36144, b);

      while (line_rc != kClassNoRows) {
        const double line = b.p36144_cdocunroli;
        (void)QO_DB_SetStr(p36143, 1, tip, 7, 0);
        (void)QO_DB_SetLong(p36143, 2, nro, 0);
        (void)QO_DB_SetLong(p36143, 3, acreed, 0);
        (void)QO_DB_SetInt(p36143, 4, line, 0);
        const int found = repeated([&] { return QO_DB_StmtFetchFirst(p36143); });
        read_p36143(p36143, b);
        if (found == kClassOk) {
          // The document's emission date, also when the line already has it.
          const Date new_date = fchem;
          p36145 = declare_p36145();
          (void)QO_DB_SetDate(p36145, 1, new_date, 0);
          (void)QO_DB_SetStr(p36145, 2, tip, 7, 0);
          (void)QO_DB_SetLong(p36145, 3, nro, 0);
          (void)QO_DB_SetLong(p36145, 4, acreed, 0);
          (void)QO_DB_SetInt(p36145, 5, line, 0);
          if (repeated([&] { return QO_DB_StmtExecute(p36145); }) == kClassOk) shown.line_updated();
          (void)mrc(QO_DB_SetClosable(p36145));
        }
        Qo_odbc_rc(QO_DB_StmtClose(p36143), kProgram);
        line_rc = repeated([&] { return QO_DB_StmtFetchNext(p36144); });
        read_p36144(p36144, b);
        if (c.usercancel) break;
      }
      (void)mrc(QO_DB_SetClosable(p36144));
      (void)mrc(QO_DB_SetClosable(p36143));

      doc_rc = repeated([&] { return QO_DB_StmtFetchNext(p36142); });
      read_p36142(p36142, b);
      if (c.usercancel) break;
    }
    (void)mrc(QO_DB_SetClosable(p36142));
    window_start = window_end.add_days(1);
    // One unit of work per window; the commit is made once (a lock conflict
    // on it is not repeated).
    if (c.qoconnected && mrc(QO_DB_ConnCommit(c.hconn_default)) == kClassOk) shown.year_committed();
    if (c.usercancel) break;
  }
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
  kkclogfecha(&progress);
  if (rt().usercancel) progress.cancelled();
  progress.finish();
  qo_errmw(Value("Fin"));
  epilogue();
  return 0;
}

}  // namespace vt::batch
