// CW50100: the document form, written as the code generator writes a
// transaction.  A page frame holds the header page ("Cabezal": the key of
// CDOCUM, its emission date and status) and the lines page ("Lineas": a
// transaction grid over the document's CDOCUL lines).
//
//   level 1  the key: type (a combo box that searches as the user types),
//            number, creditor; leaving the creditor reads the document
//   level 2  its data: emission date (calendar on a right click or "..."),
//            status (an option group)
//   level 3  the lines: line number and log date, a blank insert row at the
//            end; Tab or Enter past the last column stores the line, a row
//            left in the grid stores its changes, "Borrar linea" deletes
//
// Header and lines are one unit of work on hconn_default: every line
// stored or deleted is a statement inside it; Confirm validates every field
// in order, stores the grid's current row, writes the header and commits;
// Esc, Close or the close box ask before unsaved work is lost and roll the
// unit back.
#pragma once

#include <memory>
#include <string>

#include "keyset.h"
#include "vt/date.h"
#include "vt/forms/control.h"
#include "vt/forms/form.h"
#include "vt/forms/pageframe.h"
#include "vt/forms/subfile.h"
#include "vt/forms/valuelist.h"

namespace vt::example {

struct DocumentKey {
  std::string tip;  // CDocuTip, 7 characters
  long nro = 0;     // CDocuNro
  long acreed = 0;  // Nro_acreed
  bool operator==(const DocumentKey&) const = default;
};

struct DocumentData {
  int statu = 0;  // CDocuStatu
  Date fchem;     // CDocuFchEm
};

// The header's statements on hconn_default (program "PCW50100").
class CDocumStore {
 public:
  // Reads the document into the local cursor P50101 (one record, or none)
  // and leaves that cursor selected.  Answers whether it was found; a
  // failure has been shown to the user and answers false with ok false.
  bool read(const DocumentKey& key, DocumentData& out, bool& ok);
  // Inserts or updates the document inside the unit of work (nothing is
  // committed); false when the database refused (shown to the user).
  bool write(const DocumentKey& key, const DocumentData& data, bool insert);
  // Inserts or updates and commits (for programs and tests that write a
  // document alone).
  bool write_and_commit(const DocumentKey& key, const DocumentData& data, bool insert);
  // The local cursor P50101, selected, holding the record when `statu` is given.
  bool make_cursor(const double* statu, Date fchem);
};

// The lines' statements: INSERT, UPDATE and DELETE inside the unit of work.
class CDoculStore {
 public:
  bool insert(const DocumentKey& key, int line, Date log);
  bool update(const DocumentKey& key, int old_line, int line, Date log);
  bool remove(const DocumentKey& key, int line);
  // The lines of a document, a page of rows at a time.
  KeysetReader& reader() { return reader_; }

 private:
  KeysetReader reader_{"PCW50100",
                       "P50111",
                       "CDOCUL",
                       {{"CDocuNroLi", ColKind::Int, 0, false}, {"CLogFecha", ColKind::Date, 0, true}},
                       {0}};
};

// Commits or rolls back the unit of work; false when the commit failed
// (shown to the user, rolled back).
bool commit_work();
void rollback_work();

// A field of the form: it puts the form on its level when it gets the focus.
class CW50100Field : public forms::CQOTextBox {
 public:
  CW50100Field(std::string name, Value initial, int level);
  void OnArrival() override;
  // A change by the user starts the next document: the notice of the one
  // stored before leaves the status line.
  void InteractiveChange() override;
};

class CW50100;

// The lines grid (generated for CDOCUL).
class CW50100Lines : public forms::CQoSubTrn {
 public:
  explicit CW50100Lines(CW50100& form);
  forms::CQOTextBoxSf* colnroli = nullptr;
  forms::CQOTextBoxSf* colfecha = nullptr;

  void CreateTemp() override;
  void LoadRec(int mode, int& error) override;
  void ClearRow() override;
  void OnLineActivate() override;
  void ClearOutCtrls() override;
  void EndOfRow() override;
  bool BeforeRowColChange(int column) override;

  // The current row's line number, date and the line number it was stored
  // under (0 for the insert row).
  int line() const;
  Date log_date() const;
  int stored_line() const;
  // Another row holds the line number.
  bool line_taken(int line) const;
  // Validates and stores the current row when it was changed (an insert
  // for the insert row, an update for a line).  True when there was
  // nothing to store or it was stored.
  bool StoreCurrent();

 private:
  bool store_insert();
  bool store_update();
  CW50100& f_;
};

class CW50100 : public forms::QOForm {
 public:
  CW50100();
  ~CW50100() override;
  std::string class_name() const override { return "CW50100"; }

  forms::CQOLabel* lblbanner = nullptr;
  forms::CQOTab* pgfdoc = nullptr;
  forms::CQOTabPage* pagcabezal = nullptr;
  forms::CQOTabPage* paglineas = nullptr;
  forms::CQoComboBox* cbocdocutip = nullptr;
  CW50100Field* txtcdocunro = nullptr;
  CW50100Field* txtnro_acreed = nullptr;
  CW50100Field* txtcdocufchem = nullptr;
  forms::CQOPromptButton* btncalendario = nullptr;
  forms::CQoRadioButton* optcdocustatu = nullptr;
  CW50100Lines* grdlineas = nullptr;
  forms::CQOCommandButton* btnborrar = nullptr;
  forms::CQOCommandButton* btnconfirmar = nullptr;
  forms::CQOCommandButton* btncerrar = nullptr;

  // Generated rules and hooks.
  bool AfterAllLevels(int level) override;
  int NextInStructure(int level) override { return level == 1 ? 2 : level == 2 ? 3 : 0; }
  int StartLevel() const override { return 1; }
  void StartEvent() override;
  void LoadMenuBar() override;
  void SetFKeys() override;
  void ResetFKeys() override;
  void DoEnter() override;
  void DoDelete() override;
  void DoFirst() override;
  void DoLast() override;
  void Destroy() override;
  void ReleaseAll() override;

  // The key as the fields hold it.
  DocumentKey key() const;
  // Reads the document of the key (header and lines) when the key changed;
  // false when the user kept unsaved changes of another one.
  bool LoadKey();
  // Writes header and lines in one unit of work; answers whether it was stored.
  bool Confirm();
  // Deletes the grid's current line inside the unit of work.
  bool DeleteLine();
  // Clears the form for the next document.
  void NewDocument();
  // The user changed a field.
  void Edited();
  // Opens a document as if the user had typed its key (false when it
  // could not be read).
  bool OpenDocument(const DocumentKey& key);
  const DocumentKey& loaded_key() const { return loaded_; }
  bool has_loaded() const { return has_loaded_; }
  bool document_exists() const { return exists_; }
  // Statements run in the unit of work since it last ended.
  bool work_pending() const { return pending_; }
  void mark_pending() { pending_ = true; }
  // The header's mode (the lines page changes the form's as the user moves
  // between its rows).
  void ShowHeaderMode();

 private:
  CDocumStore store_;
  DocumentKey loaded_;
  bool has_loaded_ = false;
  bool exists_ = false;
  bool pending_ = false;
  bool menu_pushed_ = false;
  bool stored_notice_ = false;  // "Documento grabado." is on the status line
  friend class CW50100Lines;
  CDoculStore lines_;
};

// Registers the form's commands ("CW50100.confirm", "CW50100.close",
// "CW50100.delete", "CW50100.statusbar") in the named-handler registry.
void register_cw50100_handlers();

}  // namespace vt::example
