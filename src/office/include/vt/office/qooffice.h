// The runtime's Office wrappers: the procedures generated programs call for
// workbooks (qoX*), documents (qoW*) and mail (qoM*), forwarding to one
// instance of each component per run (QoExcel, QoWord, QoMail, made on
// first use and kept to the end), with the run time's defaults and
// trimming; and the workbook-file procedures QOXlsVie and QOXlsVal (see
// xlscre.h for QOXlsCre).
//
// Statuses are the components' own (0 success), except the legacy mail
// procedures (qoMErrorLegacy, qoMLgin, qoMLgout and the legacy road of
// qoMSend), which answer 1 for success and 0 for failure.  Passwords are
// passed as they are given (never trimmed).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vt/mail/qomail.h"
#include "vt/office/qoexcel.h"
#include "vt/office/qoword.h"
#include "vt/value.h"

namespace vt::office {

// The instances (QoExcelInstance, QoWordInstance, QoMailInstance).
QoExcel& QoExcelApp();
QoWord& QoWordApp();
mail::QoMail& QoMailApp();
// Forgets the instances (tests, and the end of a run).
void QoReleaseApps();

// ---- Excel ------------------------------------------------------------------
int qoXOpen(const Value& file, Value& handle);
int qoXShow(int handle);
int qoXHide(int handle);
int qoXClose(int handle);
int qoXClear(int handle);
int qoXSave(int handle);
int qoXReadOnly(const Value& value);
int qoXTemplate(const Value& file);
// Short form: the value into `value`; answers nothing.
void qoXGet(int handle, int row, int col, Value& value);
// Long form: the value, then (when it was read) the cell's font, size and colour.
int qoXGet(int handle, Value& value, int row, int col, Value& font, Value& size, Value& colour);
int qoXGetFormat(int handle, int row, int col, Value& colour, Value& font, Value& size);
int qoXPut(int handle, int row, int col, const Value& value);
int qoXPut(int handle, const Value& value, int row, int col, const Value& font, const Value& size, const Value& colour);
int qoXPutFormat(int handle, int row, int col, int height, int width, int colour, const Value& font = Value(""),
                 const Value& size = Value(-1));
int qoXType(int handle, int row, int col, Value& type);
int qoXPrint(int handle, int preview = 0);
int qoXSelectSheet(int handle, const Value& name);
int qoXRenameSheet(int handle, const Value& name);
int qoXError(Value& status);
int qoXDspMsg(const Value& value);
int qoXAutoFit(const Value& value);
int qoXDelimiter(const Value& value);
int qoXRunMacro(int handle, const Value& macro, const std::vector<Value>& args = {});
int qoXMacroReturnValue(Value& value);
ObjectRef qoXGetWorkBook(int handle);

// ---- Word -------------------------------------------------------------------
int qoWOpen(const Value& file, Value& handle);
int qoWClose(int handle);
int qoWShow(int handle);
int qoWHide(int handle);
int qoWSave(int handle);
int qoWSpellCheck(int handle);
int qoWPut(int handle, const Value& text, int append = 0);
int qoWGet(int handle, Value& text);
int qoWPrint(int handle, int preview = 0, int background = 1);
int qoWReplace(int handle, const Value& old_text, const Value& new_text, int match_case = 0, int whole_word = 0);
int qoWSaveAs(int handle, const Value& file, const Value& type = Value("doc"), int dos_text = 0, int line_breaks = 0);
int qoWReadOnly(const Value& value);
int qoWTemplate(const Value& value);
int qoWDspMsg(const Value& value);
int qoWError(Value& status);
int qoWRunMacro(int handle, const Value& macro, const std::vector<Value>& args = {});
int qoWMacroReturnValue(Value& value);
ObjectRef qoWGetDocument(int handle);

// ---- Mail -------------------------------------------------------------------
int qoMMode(const Value& mode);
int qoMLoginMAPI(const Value& profile = Value(""), int skip_read = 1, int mark_read = 1);
int qoMLoginSMTP(const Value& server, const Value& name, const Value& address, const Value& user = Value(""),
                 const Value& password = Value(""), int timeout = 30);
int qoMLoginPOP3(const Value& server, const Value& user, const Value& password, int new_only = 1, int delete_after = 1,
                 int timeout = 30);
int qoMLogout();
int qoMSend(const Value& to, const Value& cc, const Value& bcc, const Value& subject, const Value& text,
            const Value& attachments = Value(""), int login = -1, int window = -1, const Value& login_name = Value(""));
int qoMReceive(Value& from, Value& to, Value& cc, Value& subject, Value& text, Value& attachments, Value& date_sent,
               Value& date_received);
int qoMEditWindow(const Value& value);
int qoMAttachDir(const Value& folder);
int qoMAddressFormat(const Value& value);
int qoMDspMsg(const Value& value);
int qoMChangeFolder(const Value& folder = Value(""), int skip_read = 1, int mark_read = 1);
int qoMCount(Value& count);
int qoMError(Value& status);
int qoMErrorLegacy();
int qoMLgin(const Value& login_name);
int qoMLgout();

// ---- workbook files ---------------------------------------------------------
// Opens the workbook (".XLS" added when its name has no point) and shows
// it; "Sheet does not exist" and "Could not open sheet" as plain boxes.
[[nodiscard]] Outcome QOXlsVie(const Value& file);
// Writes one value into a cell (the long form of qoXPut with the font),
// saves, and shows the workbook (visible 1) or closes it.
[[nodiscard]] Outcome QOXlsVal(const Value& file, const Value& value, const Value& row = {}, const Value& col = {},
                               const Value& visible = Value(1), const Value& font = Value("Arial"),
                               const Value& size = Value(10), const Value& colour = Value(0));

}  // namespace vt::office
