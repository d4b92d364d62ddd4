// CW50100: the document header over CDOCUM, written as the code generator
// writes a transaction.  Level 1 is the document's key (type, number,
// creditor), level 2 its data (emission date, status); leaving the key
// reads the document, and the mode follows what was found: "UPD" for an
// existing document, "INS" for a new one.  Confirm (the button, Alt+C or the
// menu) validates every field in order and writes the document; Esc, Close
// or the close box ask before unsaved changes are lost.
//
// The document is read into the local cursor P50101, the form's selected
// table, from which the mode is taken.  Statements run on hconn_default.
#pragma once

#include <string>

#include "vt/date.h"
#include "vt/forms/control.h"
#include "vt/forms/form.h"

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

// The statements of the form on hconn_default (program "PCW50100").
class CDocumStore {
 public:
  // Reads the document into the local cursor P50101 (one record, or none)
  // and leaves that cursor selected.  Answers whether it was found; a
  // failure has been shown to the user and answers false with ok false.
  bool read(const DocumentKey& key, DocumentData& out, bool& ok);
  // Inserts or updates the document and commits; false when the database
  // refused (shown to the user, the unit of work rolled back).
  bool write(const DocumentKey& key, const DocumentData& data, bool insert);
  // The local cursor P50101, selected, holding the record when `statu` is given.
  bool make_cursor(const double* statu, Date fchem);
};

// A field of the form: it puts the form on its level when it gets the focus.
class CW50100Field : public forms::CQOTextBox {
 public:
  CW50100Field(std::string name, Value initial, int level);
  void OnArrival() override;
  // A change by the user starts the next document: the notice of the one
  // stored before leaves the status line.
  void InteractiveChange() override;
};

class CW50100 : public forms::QOForm {
 public:
  CW50100();
  ~CW50100() override;
  std::string class_name() const override { return "CW50100"; }

  forms::CQOLabel* lblbanner = nullptr;
  CW50100Field* txtcdocutip = nullptr;
  CW50100Field* txtcdocunro = nullptr;
  CW50100Field* txtnro_acreed = nullptr;
  CW50100Field* txtcdocufchem = nullptr;
  forms::CQOPromptButton* btncalendario = nullptr;
  CW50100Field* txtcdocustatu = nullptr;
  forms::CQOCommandButton* btnconfirmar = nullptr;
  forms::CQOCommandButton* btncerrar = nullptr;

  // Generated rules and hooks.
  bool AfterAllLevels(int level) override;
  int NextInStructure(int level) override { return level == 1 ? 2 : 0; }
  int StartLevel() const override { return 1; }
  void StartEvent() override;
  void LoadMenuBar() override;
  void SetFKeys() override;
  void ResetFKeys() override;
  void DoEnter() override;
  void Destroy() override;

  // The key as the fields hold it.
  DocumentKey key() const;
  // Reads the document of the key into level 2 (when the key changed) and
  // sets the mode; false when the user kept unsaved changes of another one.
  bool LoadKey();
  // Writes the document; answers whether it was stored.
  bool Confirm();
  // Clears the form for the next document.
  void NewDocument();
  // The user changed a field.
  void Edited();
  const DocumentKey& loaded_key() const { return loaded_; }
  bool has_loaded() const { return has_loaded_; }

 private:
  CDocumStore store_;
  DocumentKey loaded_;
  bool has_loaded_ = false;
  bool menu_pushed_ = false;
  bool stored_notice_ = false;  // "Documento grabado." is on the status line
};

// Registers the form's commands ("CW50100.confirm", "CW50100.close",
// "CW50100.statusbar") in the named-handler registry.
void register_cw50100_handlers();

}  // namespace vt::example
