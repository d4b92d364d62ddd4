// xsdt, the base of every structured data type, and sdtCollection, the list
// of repeated items.
//
// Members are reached by name (case-insensitive) and hold run-time values:
// text (Latin-1), number, date, datetime, logical, or a contained object (a
// nested structured object or a list).  A member's kind is its current
// value's kind.  Contained objects exist for the whole life of their owner
// (they are made on first use; until then they count as null and empty) and
// are never replaced: get them with obj() / list() and fill them.
//
// Writing (the member table decides shape; see vt/sdt/member_table.h):
//   toXml()     the whole document: the declaration
//               <?xml version="1.0" encoding="UTF-8"?> and CR LF, the root
//               element with its version attribute (when the type has a text
//               member "version") and xmlns.  The result is Latin-1 text in
//               an XmlText: whatever sends or saves it must take .utf8()
//               (ConvertUTF8); see vt/xml/text.h.
//   toString()  the object as one element, to nest inside another document.
// Text is written only when it is not empty (not only blanks, tabs, CR, LF),
// numbers when not 0, either of them also when the row's write-when-empty
// flag is 1 (for text, toXml only).  Dates are written YYYY/MM/DD and
// datetimes YYYY/MM/DD hh:mm; the tax authority's schemas want ISO forms, so
// catalogue members that are schema dates are text members that the caller
// fills with iso_date()/iso_datetime() below.  Numbers are written
// locale-free (see vt/xml/writer.h).  A contained object whose namespace
// differs from the one in force is written with its own xmlns.
//
// Reading: FromXml(file) loads a document, FromNode(element) one element of
// a loaded document (vt/xml/dom.h).  Elements match rows by local name
// (prefixes dropped); unknown elements and all attributes but "version" are
// ignored; members absent from the XML keep their values.  A list written
// inside a wrapper element (element name different from the item name) is
// read item by item from inside the wrapper.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/date.h"
#include "vt/sdt/classes.h"
#include "vt/sdt/member_table.h"
#include "vt/value.h"
#include "vt/xml/dom.h"
#include "vt/xml/text.h"

namespace vt::xml {
class XmlWriter;
}

namespace vt::sdt {

class sdtCollection;

// How FromXml's reading ended (FromXml itself answers as the run time does).
enum class ReadCode {
  Loaded = 0,
  Missing,        // no such file: nothing changed
  Unreadable,     // the file could not be read: nothing changed
  NotWellFormed,  // not well-formed XML: nothing changed
  Refused,        // DOCTYPE / entity declarations: nothing changed
  OtherType,      // the document element is not this type's element: nothing changed
};

struct ReadStatus {
  ReadCode code = ReadCode::Loaded;
  std::string message;
  bool ok() const { return code == ReadCode::Loaded; }
};

class xsdt : public Object, public std::enable_shared_from_this<xsdt> {
 public:
  // Objects are made with make()/create() (vt/sdt/classes.h) or New().
  xsdt(std::shared_ptr<const ClassInfo> info, std::shared_ptr<const TypeRows> rows);
  ~xsdt() override;

  std::string class_name() const override { return info_->name; }
  const ClassInfo& info() const { return *info_; }

  // Properties.
  std::string _xmlname;
  std::string _xmlnspace;
  const std::string& _sdtid() const { return info_->sdtid; }
  // The type's member rows, copied from the member table when created.
  const std::vector<MemberRow>& _tbl() const { return rows_->rows; }
  int _lastrec() const { return static_cast<int>(rows_->rows.size()); }

  // Members by name.
  bool has(std::string_view member) const;
  // The member's value (a contained object as an object value); null when
  // the type has no such member.
  Value get(std::string_view member) const;
  // Assigns a member; false when the type has no such member or when it is
  // a contained object or list (those are filled, never replaced).
  [[nodiscard]] bool set(std::string_view member, Value v);
  // The contained structured object / list of that name; nullptr when the
  // member is missing or of another kind.
  xsdt* obj(std::string_view member);
  sdtCollection* list(std::string_view member);

  // Operations of the run time.
  void Clear();
  xml::XmlText toXml() const;
  std::string toString() const;
  // "" (empty text) when the file does not exist, otherwise true; failures
  // are logged and change nothing (see read_file for the status).
  Value FromXml(const std::string& path);
  void FromNode(xml::Element element);
  SdtRef clone() const;
  void CopyTo(xsdt& target) const;
  SdtRef New() const;
  bool esNulo() const;

  // FromXml with its status.  Nothing is changed unless the document is
  // read: a missing or unreadable file, a document that is not well-formed
  // or carries a DOCTYPE, or one whose document element is not this type's
  // element name leaves the object as it was.
  [[nodiscard]] ReadStatus read_file(const std::string& path);
  // The same for a document held in memory (bytes as received, any declared
  // encoding).
  [[nodiscard]] ReadStatus read_bytes(std::string_view bytes);

  // Internal: writes this object as one element into `w`, `scope` being the
  // namespace in force around it.
  void write_to(xml::XmlWriter& w, std::string_view scope) const;

 private:
  friend class sdtCollection;
  struct Bound;  // a row with its member index
  Value* slot(std::string_view member);
  Value& materialize(int index);
  void write_members(xml::XmlWriter& w, bool document, std::string_view scope) const;
  [[nodiscard]] ReadStatus read_document(const xml::Document& doc, std::string_view origin);
  void read_children(xml::Element element);
  void take_version(std::optional<std::string_view> version);

  std::shared_ptr<const ClassInfo> info_;
  std::shared_ptr<const TypeRows> rows_;
  std::vector<int> row_member_;  // per row: member index, -1 when the class lacks it
  std::vector<Value> values_;
};

class sdtCollection : public Object {
 public:
  sdtCollection() = default;
  explicit sdtCollection(std::string xmlname) : _xmlname(std::move(xmlname)) {}
  std::string class_name() const override { return "sdtCollection"; }

  // Element name given to every item added.
  std::string _xmlname;

  // Slots in use (1 to count may hold empty slots left by remove).
  int count() const { return count_; }
  // Capacity: 1000, raised by 1000 whenever count passes it.
  int _tope() const { return tope_; }

  // Appends an item (a structured object, or a plain value for a list of
  // plain values); a structured item takes the list's element name.
  void add(Value item);
  void add(const SdtRef& item) { add(Value(ObjectRef(item))); }
  // Empties every slot; count becomes 0, the capacity stays.
  void clear();
  // Empties a slot: with 0 (or nothing) the last slot in use, and count
  // drops by one; a slot in the middle is emptied and count stays.
  void remove(int slot = 0);
  // The items' elements, slots 1 to count, empty slots skipped.
  std::string toString() const;
  bool esNulo() const { return count_ == 0; }
  // The content of a slot: the item, logical false for an empty slot, null
  // outside 1.._tope.
  Value Item(int slot) const;
  // The structured item of a slot, or nullptr.
  xsdt* item_sdt(int slot) const;

  // Stores a value into a slot (1.._tope) without changing count (the copy
  // of plain items between lists); false outside the capacity.
  bool store(int slot, Value v);
  // Raises count (never lowers it, never past the capacity).
  void raise_count(int n);

  // Internal: writes the items; `scope` is the namespace in force (nullptr:
  // each item as if standing alone), `item_name` the element of plain items
  // when the list has no element name of its own.
  void write_items(xml::XmlWriter& w, const std::string* scope, std::string_view item_name) const;

 private:
  std::vector<Value> arr_;  // slots 1..arr_.size(); slots beyond are empty
  int count_ = 0;
  int tope_ = 1000;
};

// Text forms for catalogue members that are schema dates and times:
// "YYYY-MM-DD" and "YYYY-MM-DDThh:mm:ss" followed by the zone offset given
// (the authority's documents use "-03:00").  Empty values give "".
std::string iso_date(Date d);
std::string iso_datetime(DateTime t, std::string_view zone = "-03:00");

// The writer's forms of date and datetime members (YYYY/MM/DD, blanks for
// the empty date; YYYY/MM/DD hh:mm).
std::string sdt_date_text(Date d);
std::string sdt_datetime_text(DateTime t);
// The reader's forms: a year-first date (YYYY/MM/DD or YYYY-MM-DD), and a
// year-first date with an optional time (hh:mm[:ss], after a blank or "T").
Date read_year_first_date(std::string_view s);
DateTime read_year_first_datetime(std::string_view s);
// The leading number of a text (a point for decimals); 0 when there is none.
double read_leading_number(std::string_view s);
// Whether a text holds nothing but blanks, tabs, carriage returns and line feeds.
bool is_blank_text(std::string_view s);

}  // namespace vt::sdt
