// The Office wrappers: defaults, trimming and argument order of the run
// time's qoX* and qoM* procedures, and the workbook-file procedures.
#include "vt/office/qooffice.h"

#include "common.h"
#include "vt/latin1.h"
#include "vt/office/errors.h"
#include "vt/office/xlscre.h"

namespace vt::office {

using namespace detail;

namespace {

// Each of the three holders keeps its object in a function-local static that is empty until first
// use. The getters below fill it and QoReleaseApps empties it, so there is one set of handles and
// settings per application.
std::unique_ptr<QoExcel>& QoExcelInstance() {
  static std::unique_ptr<QoExcel> e;
  return e;
}
std::unique_ptr<QoWord>& QoWordInstance() {
  static std::unique_ptr<QoWord> w;
  return w;
}
std::unique_ptr<mail::QoMail>& QoMailInstance() {
  static std::unique_ptr<mail::QoMail> m;
  return m;
}

// The value as text without outer blanks. Wrappers use text_of alone where the blanks must reach
// the called method, as with passwords and document text.
std::string trimmed(const Value& v) { return alltrim(text_of(v)); }
// A number is cut towards zero, so 2.9 gives 2. A value of another type gives the fallback, even
// text that looks like a number.
int number_or(const Value& v, int fallback) { return v.is_number() ? static_cast<int>(v.number()) : fallback; }

}  // namespace

// Creates the object on first use and returns the same one until QoReleaseApps, which destroys it;
// do not keep the reference past that call.
QoExcel& QoExcelApp() {
  if (!QoExcelInstance()) QoExcelInstance() = std::make_unique<QoExcel>();
  return *QoExcelInstance();
}

QoWord& QoWordApp() {
  if (!QoWordInstance()) QoWordInstance() = std::make_unique<QoWord>();
  return *QoWordInstance();
}

mail::QoMail& QoMailApp() {
  if (!QoMailInstance()) QoMailInstance() = std::make_unique<mail::QoMail>();
  return *QoMailInstance();
}

// Drops the three objects together with their settings and open handles. The next wrapper call
// builds a fresh object, so options such as ReadOnly and Template must then be set again and files
// opened anew.
void QoReleaseApps() {
  QoExcelInstance().reset();
  QoWordInstance().reset();
  QoMailInstance().reset();
}

// ---- Excel ------------------------------------------------------------------

int qoXOpen(const Value& file, Value& handle) { return QoExcelApp().OpenHost(text_of(file), handle); }
int qoXShow(int h) { return QoExcelApp().Show(h); }
int qoXHide(int h) { return QoExcelApp().Hide(h); }
int qoXClose(int h) { return QoExcelApp().Close(h); }
int qoXClear(int h) { return QoExcelApp().Clear(h); }
int qoXSave(int h) { return QoExcelApp().Save(h); }

// A number is stored as it is; otherwise logical true gives 1, and false or a value of another
// type gives 0. The return value is whatever Error holds at that moment, as in the other option
// setters, so it may stem from an earlier operation.
int qoXReadOnly(const Value& v) {
  QoExcelApp().ReadOnly = number_or(v, v.is_logical() && v.logical() ? 1 : 0);
  return QoExcelApp().Error;
}

int qoXTemplate(const Value& file) {
  QoExcelApp().Template = trimmed(file);
  return QoExcelApp().Error;
}

// This form returns nothing, so the outcome has to be fetched with qoXError. The value comes from
// LastValue, not from the argument given to Get, and it is assigned after a failed read too.
void qoXGet(int h, int row, int col, Value& value) {
  Value aux;
  (void)QoExcelApp().Get(h, row, col, aux);
  value = QoExcelApp().LastValue;
}

// Reads the value first and the format second. If the read fails, value has already been assigned
// but font, size and colour stay as the caller passed them. Mind the order: font, size, colour
// here, but colour, font, size in qoXGetFormat.
int qoXGet(int h, Value& value, int row, int col, Value& font, Value& size, Value& colour) {
  Value aux;
  const int rc = QoExcelApp().Get(h, row, col, aux);
  value = QoExcelApp().LastValue;
  if (rc != 0) return rc;
  return qoXGetFormat(h, row, col, colour, font, size);
}

int qoXGetFormat(int h, int row, int col, Value& colour, Value& font, Value& size) {
  return QoExcelApp().GetFormat(h, row, col, colour, font, size);
}

int qoXPut(int h, int row, int col, const Value& value) { return QoExcelApp().Put(h, row, col, value); }

// Writes the value, then formats a block of 1 by 1 cells. A failed put skips the format; a failed
// format returns its code without taking the value back. A colour that is not a number becomes 0.
int qoXPut(int h, const Value& value, int row, int col, const Value& font, const Value& size, const Value& colour) {
  const int rc = QoExcelApp().Put(h, row, col, value);
  if (rc != 0) return rc;
  return qoXPutFormat(h, row, col, 1, 1, number_or(colour, 0), Value(trimmed(font)), size);
}

// Anything but a number as size goes on as -1: a size of 10 is sent as 10, a character value as
// -1.
int qoXPutFormat(int h, int row, int col, int height, int width, int colour, const Value& font, const Value& size) {
  return QoExcelApp().PutFormat(h, row, col, height, width, colour, trimmed(font),
                                size.is_number() ? size.number() : -1);
}

int qoXType(int h, int row, int col, Value& type) { return QoExcelApp().Type(h, row, col, type); }
int qoXPrint(int h, int preview) { return QoExcelApp().PrintOut(h, preview); }
int qoXSelectSheet(int h, const Value& name) { return QoExcelApp().SelectSheet(h, trimmed(name)); }
int qoXRenameSheet(int h, const Value& name) { return QoExcelApp().RenameSheet(h, text_of(name)); }

// Gives the same code twice, in status and as the return value. Reading does not clear it.
int qoXError(Value& status) {
  status = Value(QoExcelApp().Error);
  return QoExcelApp().Error;
}

int qoXDspMsg(const Value& v) {
  QoExcelApp().DisplayMessages = number_or(v, 0);
  return QoExcelApp().Error;
}

int qoXAutoFit(const Value& v) {
  QoExcelApp().AutoFit = number_or(v, 0);
  return QoExcelApp().Error;
}

int qoXDelimiter(const Value& v) {
  QoExcelApp().Delimiter = text_of(v);
  return QoExcelApp().Error;
}

// RunMacro's own return value is dropped and Error returned in its place. What the macro gave back
// is fetched separately with qoXMacroReturnValue.
int qoXRunMacro(int h, const Value& macro, const std::vector<Value>& args) {
  (void)QoExcelApp().RunMacro(h, text_of(macro), args);
  return QoExcelApp().Error;
}

int qoXMacroReturnValue(Value& value) {
  value = QoExcelApp().MacroReturnValue;
  return QoExcelApp().Error;
}

ObjectRef qoXGetWorkBook(int h) { return QoExcelApp().GetWorkbook(h); }

// ---- Word -------------------------------------------------------------------

int qoWOpen(const Value& file, Value& handle) { return QoWordApp().OpenHost(trimmed(file), handle); }
int qoWClose(int h) { return QoWordApp().Close(h); }
int qoWShow(int h) { return QoWordApp().Show(h); }
int qoWHide(int h) { return QoWordApp().Hide(h); }
int qoWSave(int h) { return QoWordApp().Save(h); }
int qoWSpellCheck(int h) { return QoWordApp().SpellCheck(h); }
int qoWPut(int h, const Value& text, int append) { return QoWordApp().Put(h, text_of(text), append); }
int qoWGet(int h, Value& text) { return QoWordApp().Get(h, text); }
int qoWPrint(int h, int preview, int background) { return QoWordApp().PrintOut(h, preview, background); }

int qoWReplace(int h, const Value& old_text, const Value& new_text, int match_case, int whole_word) {
  return QoWordApp().Replace(h, text_of(old_text), text_of(new_text), match_case, whole_word);
}

int qoWSaveAs(int h, const Value& file, const Value& type, int dos_text, int line_breaks) {
  return QoWordApp().SaveAs(h, trimmed(file), trimmed(type), dos_text, line_breaks);
}

// Converts its argument as qoXReadOnly does. QoWord copies the option into each document at
// opening and also tests the current value in Save, so it affects documents that are already open.
int qoWReadOnly(const Value& v) {
  QoWordApp().ReadOnly = number_or(v, v.is_logical() && v.logical() ? 1 : 0);
  return QoWordApp().Error;
}

int qoWTemplate(const Value& v) {
  QoWordApp().Template = text_of(v);  // untrimmed, as the run time passed it
  return QoWordApp().Error;
}

int qoWDspMsg(const Value& v) {
  QoWordApp().DisplayMessages = number_or(v, 0);
  return QoWordApp().Error;
}

int qoWError(Value& status) {
  status = Value(QoWordApp().Error);
  return QoWordApp().Error;
}

// Error holds kErrHandle for an unknown handle and kErrNotSupported for a known one, because
// QoWord runs no macros.
int qoWRunMacro(int h, const Value& macro, const std::vector<Value>& args) {
  (void)QoWordApp().RunMacro(h, text_of(macro), args);
  return QoWordApp().Error;
}

int qoWMacroReturnValue(Value& value) {
  value = QoWordApp().MacroReturnValue;
  return QoWordApp().Error;
}

ObjectRef qoWGetDocument(int h) { return QoWordApp().GetDocument(h); }

// ---- Mail -------------------------------------------------------------------

int qoMMode(const Value& mode) {
  QoMailApp().Mode = trimmed(mode);
  return QoMailApp().Error;
}

int qoMLoginMAPI(const Value& profile, int skip_read, int mark_read) {
  return QoMailApp().LoginMAPI(trimmed(profile), skip_read, mark_read);
}

int qoMLoginSMTP(const Value& server, const Value& name, const Value& address, const Value& user, const Value& password,
                 int timeout) {
  // The password goes as it was given: blanks may be part of it.
  return QoMailApp().LoginSMTP(trimmed(server), trimmed(name), trimmed(address), trimmed(user), text_of(password),
                               timeout);
}

// As in qoMLoginSMTP, the password alone is passed untrimmed.
int qoMLoginPOP3(const Value& server, const Value& user, const Value& password, int new_only, int delete_after,
                 int timeout) {
  return QoMailApp().LoginPOP3(trimmed(server), trimmed(user), text_of(password), new_only, delete_after, timeout);
}

int qoMLogout() { return QoMailApp().Logout(); }

// The login argument picks the way. With -1 the mail goes out in the mode and login already set,
// and Send's own code is returned. Any other value switches to mode "M" and returns the legacy
// result, 1 for success and 0 for failure. With 0 there is also a login before the send and a
// logout after it; with 1, say, the caller must have logged in.
int qoMSend(const Value& to, const Value& cc, const Value& bcc, const Value& subject, const Value& text,
            const Value& attachments, int login, int window, const Value& login_name) {
  mail::QoMail& m = QoMailApp();
  if (login == -1)
    return m.Send(trimmed(to), trimmed(cc), trimmed(bcc), trimmed(subject), trimmed(text), trimmed(attachments));
  (void)qoMMode(Value("M"));
  if (login == 0) (void)qoMLgin(login_name);
  // The flag is turned round: window 1 stores 0 and window 0 stores 1. The setting stays on the
  // shared object after the call.
  m.EditWindow = 1 - window;
  (void)m.Send(trimmed(to), trimmed(cc), trimmed(bcc), trimmed(subject), trimmed(text), trimmed(attachments));
  // Taken before the logout, so that nothing the logout does to Error can replace the outcome of
  // the send.
  const int result = qoMErrorLegacy();
  if (login == 0) (void)qoMLgout();
  return result;
}

int qoMReceive(Value& from, Value& to, Value& cc, Value& subject, Value& text, Value& attachments, Value& date_sent,
               Value& date_received) {
  // The attachments' position is passed empty, as the run time did: the
  // attachments are in AttachDir.
  (void)attachments;
  // Takes the place of the caller's attachments argument, which is therefore left unchanged.
  Value none;
  return QoMailApp().Receive(from, to, cc, subject, text, none, date_sent, date_received);
}

int qoMEditWindow(const Value& v) {
  QoMailApp().EditWindow = number_or(v, 0);
  return QoMailApp().Error;
}

int qoMAttachDir(const Value& folder) {
  QoMailApp().AttachDir = trimmed(folder);
  return QoMailApp().Error;
}

int qoMAddressFormat(const Value& v) {
  QoMailApp().AddressFormat = number_or(v, 0);
  return QoMailApp().Error;
}

int qoMDspMsg(const Value& v) {
  QoMailApp().DisplayMessages = number_or(v, 0);
  return QoMailApp().Error;
}

int qoMChangeFolder(const Value& folder, int skip_read, int mark_read) {
  return QoMailApp().ChangeFolder(trimmed(folder), skip_read, mark_read);
}

// Error is read after count(), so a failure recorded while counting is the one returned.
int qoMCount(Value& count) {
  count = Value(QoMailApp().count());
  return QoMailApp().Error;
}

int qoMError(Value& status) {
  status = Value(QoMailApp().Error);
  return QoMailApp().Error;
}

// The reverse of the other wrappers' codes: Error 0 gives 1, and Error 5, for example, gives 0.
// Callers must not test this result as if 0 meant success.
int qoMErrorLegacy() { return QoMailApp().Error == 0 ? 1 : 0; }

// The codes of both calls are dropped because they follow the other convention; the result is
// worked out from Error after the login.
int qoMLgin(const Value& login_name) {
  (void)qoMMode(Value("M"));
  (void)qoMLoginMAPI(login_name);
  return qoMErrorLegacy();
}

int qoMLgout() {
  (void)qoMMode(Value("M"));
  (void)qoMLogout();
  return qoMErrorLegacy();
}

// ---- workbook files ---------------------------------------------------------

namespace {

// The file of QOXlsVie and QOXlsVal, opened; the handle, or the message shown.
Result<int> open_sheet(const Value& file) {
  const std::string path = workbook_file_name(text_of(file));
  // Tested before opening, so that a missing file gets its own code and message, apart from a file
  // that exists but cannot be opened.
  if (!file_exists(path)) {
    plain_box("Sheet does not exist");
    return Error{kErrNoSheet, "Sheet does not exist"};
  }
  // Filled by qoXOpen and turned into a number only once Error is known to be 0. Messages are
  // switched on after the opening and stay on for the shared object.
  Value handle;
  (void)qoXOpen(Value(path), handle);
  (void)qoXDspMsg(Value(1));
  Value status;
  if (qoXError(status) != 0) {
    plain_box("Could not open sheet");
    return Error{kErrOpenSheet, "Could not open sheet: " + QoExcelApp().last_error()};
  }
  return static_cast<int>(handle.number());
}

// Turns a qoX return code into an Outcome, where 0 becomes the empty, successful one.
Outcome status(int rc) {
  if (rc == 0) return {};
  return Error{rc, QoExcelApp().last_error()};
}

}  // namespace

// When open_sheet fails it has already shown its message, so the error is just passed on.
Outcome QOXlsVie(const Value& file) {
  auto h = open_sheet(file);
  if (!h) return h.error();
  return status(qoXShow(*h));
}

// Opens the workbook, writes one formatted cell, saves, and then shows or closes it. Each step
// runs only if the one before it succeeded.
Outcome QOXlsVal(const Value& file, const Value& value, const Value& row, const Value& col, const Value& visible,
                 const Value& font, const Value& size, const Value& colour) {
  const int r = positive_or(row, 1), c = positive_or(col, 1);
  // Showing is the default: a value that is not a number shows the workbook, and so does 1, while
  // 0 or 2 does not.
  const bool show = !visible.is_number() || visible.number() == 1;
  auto h = open_sheet(file);
  if (!h) return h.error();
  // From here on a handle is open, so a failed put or save has to close it before returning.
  if (int rc = qoXPut(*h, value, r, c, font, size, colour); rc != 0) {
    (void)qoXClose(*h);
    return status(rc);
  }
  if (int rc = qoXSave(*h); rc != 0) {
    (void)qoXClose(*h);
    return status(rc);
  }
  // Only the hidden case closes the workbook; when it is shown, its handle stays open.
  return status(show ? qoXShow(*h) : qoXClose(*h));
}

}  // namespace vt::office
