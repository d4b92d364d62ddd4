/*
 * Holds one structured value, its members declared by a ClassInfo and its XML mapping given by
 * TypeRows, and moves it to and from XML. values_ runs parallel to info_->members and row_member_
 * to rows_->rows, so a walk over the rows goes from row to member index to value. Contained
 * objects and lists start null and are built by materialize when first asked for, copied or read
 * into. Writing goes through write_members, which calls write_to for nested objects; reading goes
 * from read_file or read_bytes to read_document and on through read_children and FromNode, level
 * by level.
 */
#include "vt/sdt/xsdt.h"

#include <sys/stat.h>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/xml/writer.h"

namespace vt::sdt {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Drops a namespace prefix: "ns:Item" gives "Item", and a tag without a colon is returned whole.
// The result points into the tag's own text.
std::string_view local_of(std::string_view tag) {
  std::size_t colon = tag.find(':');
  return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

// Members of these kinds hold an object that is built on demand; set refuses to replace them.
bool is_contained(MemberKind k) { return k == MemberKind::Object || k == MemberKind::List; }

Value default_of(const MemberDecl& d) {
  switch (d.kind) {
    case MemberKind::Text: return Value(d.text_default);
    case MemberKind::Number: return Value(d.number_default);
    case MemberKind::Logical: return Value(false);
    case MemberKind::Date: return Value(Date());
    case MemberKind::DateTime: return Value(DateTime());
    // Objects and lists start null. Building them here would never end for a type that contains
    // itself.
    default: return Value();
  }
}

bool iequal_ascii_version(std::string_view e, std::string_view word) { return iequals(e, word); }

// Only logs, so a value that fails to write does not stop the elements after it.
void note_write(const xml::XmlWriter& w, int rc, std::string_view element) {
  if (rc == xml::kErrInvalidChar) {
    log::warn("Structured types: characters XML cannot hold were left out of <" + std::string(element) + ">");
  } else if (rc != 0) {
    log::error("Structured types: the XML writer failed on <" + std::string(element) + "> (code " +
               std::to_string(w.error_code()) + ")");
  }
}

}  // namespace

xsdt::xsdt(std::shared_ptr<const ClassInfo> info, std::shared_ptr<const TypeRows> rows)
    : info_(std::move(info)), rows_(std::move(rows)) {
  if (!rows_) rows_ = std::make_shared<TypeRows>();
  _xmlname = info_->xmlname;
  _xmlnspace = info_->xmlnspace;
  values_.reserve(info_->members.size());
  for (const MemberDecl& d : info_->members) values_.push_back(default_of(d));
  row_member_.reserve(rows_->rows.size());
  // A row that names no declared member still gets an entry, a negative one, to keep both lists in
  // step. Test the index before using it on values_.
  for (const MemberRow& r : rows_->rows) row_member_.push_back(info_->find(r.member));
}

xsdt::~xsdt() = default;

// Builds a contained member the first time it is needed and returns the same object afterwards.
// index must be valid, as it is not checked. For a plain member that is null, neither branch
// applies and the null value comes back.
Value& xsdt::materialize(int index) {
  Value& v = values_[static_cast<std::size_t>(index)];
  if (!v.is_null()) return v;
  const MemberDecl& d = info_->members[static_cast<std::size_t>(index)];
  if (d.kind == MemberKind::List) {
    v = Value(ObjectRef(std::make_shared<sdtCollection>(d.xmlname)));
  } else if (d.kind == MemberKind::Object) {
    auto made = make(d.class_name);
    if (!made) {
      log::error("Structured types: member " + d.name + " of " + info_->name + ": " + made.error().message);
      // The value stays null, so the next access tries again and logs again.
      return v;
    }
    // The member's element name wins over the type's own, so one type can appear under different
    // names in different parents.
    if (!d.xmlname.empty()) (*made)->_xmlname = d.xmlname;
    v = Value(ObjectRef(*made));
  }
  return v;
}

bool xsdt::has(std::string_view member) const { return info_->find(member) >= 0; }

// An unknown name gives a null value, the same answer as a member that holds null; has tells the
// two apart.
Value xsdt::get(std::string_view member) const {
  int i = info_->find(member);
  if (i < 0) return Value();
  if (is_contained(info_->members[static_cast<std::size_t>(i)].kind)) {
    // Reading a contained member may create it, which changes values_ even though the method is
    // const.
    return const_cast<xsdt*>(this)->materialize(i);
  }
  return values_[static_cast<std::size_t>(i)];
}

// Returns false for an unknown name and for objects and lists, which are changed in place through
// obj and list. The type of v is not compared with the declaration, and it matters later: writing,
// clearing and reading choose what to do by the type of the stored value.
bool xsdt::set(std::string_view member, Value v) {
  int i = info_->find(member);
  if (i < 0 || is_contained(info_->members[static_cast<std::size_t>(i)].kind)) return false;
  values_[static_cast<std::size_t>(i)] = std::move(v);
  return true;
}

// The pointer belongs to this object's member and must not be deleted or kept beyond it. An
// unknown name or a member of another kind gives nullptr.
xsdt* xsdt::obj(std::string_view member) {
  int i = info_->find(member);
  if (i < 0 || info_->members[static_cast<std::size_t>(i)].kind != MemberKind::Object) return nullptr;
  return materialize(i).object_as<xsdt>().get();
}

sdtCollection* xsdt::list(std::string_view member) {
  int i = info_->find(member);
  if (i < 0 || info_->members[static_cast<std::size_t>(i)].kind != MemberKind::List) return nullptr;
  return materialize(i).object_as<sdtCollection>().get();
}

// ---- writing ----

void xsdt::write_members(xml::XmlWriter& w, bool document, std::string_view scope) const {
  // Elements come out in the order of the rows, not of the declared members. Values are read
  // straight from values_, without materialize, so writing does not create members that were never
  // touched.
  const auto& rows = rows_->rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int idx = row_member_[r];
    const MemberRow& row = rows[r];
    if (idx < 0 || row.element.empty()) continue;
    const std::string& e = row.element;
    // The version goes out as an attribute, written by write_to or toXml before this call, because
    // attributes must precede the content.
    if (iequal_ascii_version(e, "version") || iequal_ascii_version(e, "signature")) continue;
    const Value& v = values_[static_cast<std::size_t>(idx)];
    if (row.is_list) {
      auto coll = v.object_as<sdtCollection>();
      if (!coll || coll->esNulo()) continue;
      // With element "Items" and item name "Item" the items are wrapped in <Items>. When both
      // names are equal, the items stand directly under the parent.
      bool wrapper = e != row.item_name;
      if (wrapper) note_write(w, w.write_start_element(e), e);
      // Each list gets its own copy of the scope, so a change made to it while writing the items
      // does not reach the next row.
      std::string s(scope);
      coll->write_items(w, &s, row.item_name);
      if (wrapper) (void)w.write_end_element();
      continue;
    }
    switch (v.type()) {
      case ValueType::Character:
        // Blank text is written only for a row marked write_empty and only at the top level of
        // toXml. write_to passes document as false, so nested objects and toString leave it out.
        if (!is_blank_text(v.text()) || (document && row.write_empty)) note_write(w, w.write_element(e, v.text()), e);
        break;
      case ValueType::Number:
        // A zero needs just the row's write_empty mark, at whatever level.
        if (v.number() != 0 || row.write_empty) note_write(w, w.write_element(e, v.number()), e);
        break;
      // Dates are written even when empty, as the blank mask, which the reader turns back into an
      // empty date.
      case ValueType::Date: note_write(w, w.write_element(e, sdt_date_text(v.date())), e); break;
      case ValueType::DateTime: note_write(w, w.write_element(e, sdt_datetime_text(v.datetime())), e); break;
      case ValueType::Object:
        if (auto nested = v.object_as<xsdt>(); nested && !nested->esNulo()) nested->write_to(w, scope);
        break;
      default: break;  // logical and null members are not written
    }
  }
}

// scope is the namespace already in force around this element. xmlns is written only when the
// object's own namespace is not empty and differs from it, and the content is then written with
// that namespace as its scope.
void xsdt::write_to(xml::XmlWriter& w, std::string_view scope) const {
  int rc = w.write_start_element(_xmlname);
  if (rc != 0) {
    log::error("Structured types: " + info_->name + " has no usable element name ('" + _xmlname + "')");
    // No element was opened, so there is none to end; the whole object is left out.
    return;
  }
  std::string inner(scope);
  if (!_xmlnspace.empty() && _xmlnspace != scope) {
    (void)w.write_attribute("xmlns", _xmlnspace);
    inner = _xmlnspace;
  }
  int vi = info_->find("version");
  // A null version, which take_version stores when the attribute was absent, fails this test and
  // no attribute is written.
  if (vi >= 0 && values_[static_cast<std::size_t>(vi)].is_text()) {
    note_write(w, w.write_attribute("version", values_[static_cast<std::size_t>(vi)].text()), "version");
  }
  if (rows_->rows.empty()) {
    // A wrapper type: its first contained object, a list, is its content.
    for (std::size_t i = 0; i < info_->members.size(); ++i) {
      // Only the first contained member counts: the break below ends the search even when that
      // member is empty or is not a list. esNulo chooses in the same way.
      if (!is_contained(info_->members[i].kind)) continue;
      if (auto coll = values_[i].object_as<sdtCollection>(); coll && coll->count() > 0) {
        coll->write_items(w, &inner, coll->_xmlname);
      }
      break;
    }
  }
  write_members(w, false, inner);
  (void)w.write_end_element();
}

std::string xsdt::toString() const {
  xml::XmlWriter w;
  (void)w.open_to_string();
  // Passing the object's own namespace as the scope keeps xmlns off the root element; toXml, in
  // contrast, writes it there.
  write_to(w, _xmlnspace);
  (void)w.close();
  return w.resulting_string();
}

// Gives a whole document, with declaration and xmlns on the root. It does not go through write_to,
// because the top level passes document as true. An unusable element name gives an empty XmlText.
xml::XmlText xsdt::toXml() const {
  xml::XmlWriter w;
  (void)w.open_to_string();
  (void)w.write_raw(kDeclaration);
  if (w.write_start_element(_xmlname) != 0) {
    log::error("Structured types: " + info_->name + " has no usable element name ('" + _xmlname + "')");
    (void)w.close();
    return xml::XmlText();
  }
  int vi = info_->find("version");
  if (vi >= 0 && values_[static_cast<std::size_t>(vi)].is_text()) {
    note_write(w, w.write_attribute("version", values_[static_cast<std::size_t>(vi)].text()), "version");
  }
  (void)w.write_attribute("xmlns", _xmlnspace);
  write_members(w, true, _xmlnspace);
  (void)w.write_end_element();
  std::string text = w.resulting_string();
  (void)w.close();
  // Removes a single line end, "\r\n" or "\n", from the end of the text.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return xml::XmlText(std::move(text));
}

// ---- null test, clearing, copying ----

bool xsdt::esNulo() const {
  if (rows_->rows.empty()) {
    for (std::size_t i = 0; i < info_->members.size(); ++i) {
      if (!is_contained(info_->members[i].kind)) continue;
      auto coll = values_[i].object_as<sdtCollection>();
      return !coll || coll->count() == 0;
    }
    return true;
  }
  const auto& rows = rows_->rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int idx = row_member_[r];
    // Members without an element name cannot be written, so they do not count as content.
    if (idx < 0 || rows[r].element.empty()) continue;
    const Value& v = values_[static_cast<std::size_t>(idx)];
    if (rows[r].is_list) {
      if (auto coll = v.object_as<sdtCollection>(); coll && coll->count() > 0) return false;
      continue;
    }
    switch (v.type()) {
      case ValueType::Character:
        if (!is_blank_text(v.text())) return false;
        break;
      case ValueType::Number:
        if (v.number() != 0) return false;
        break;
      case ValueType::Date:
        if (!v.date().empty()) return false;
        break;
      case ValueType::DateTime:
        if (!v.datetime().empty()) return false;
        break;
      case ValueType::Object:
        if (auto nested = v.object_as<xsdt>()) {
          if (!nested->esNulo()) return false;
        } else if (auto coll = v.object_as<sdtCollection>(); coll && coll->count() > 0) {
          return false;
        }
        break;
      // Logical members do not count: an object whose only set member is a true logical is still
      // null.
      default: break;
    }
  }
  return true;
}

// Empties the members that have a row, going by the type of the stored value. They become blank,
// zero, false or empty, not the declared defaults the constructor sets. Nested objects and lists
// are emptied in place, so pointers obtained from obj and list still refer to them, and a member
// never built stays null.
void xsdt::Clear() {
  for (int idx : row_member_) {
    if (idx < 0) continue;
    Value& v = values_[static_cast<std::size_t>(idx)];
    switch (v.type()) {
      case ValueType::Character: v = Value(std::string()); break;
      case ValueType::Number: v = Value(0.0); break;
      case ValueType::Date: v = Value(Date()); break;
      case ValueType::DateTime: v = Value(DateTime()); break;
      case ValueType::Logical: v = Value(false); break;
      case ValueType::Object:
        if (auto nested = v.object_as<xsdt>()) {
          nested->Clear();
        } else if (auto coll = v.object_as<sdtCollection>()) {
          coll->clear();
        }
        break;
      default: break;
    }
  }
}

// Gives an object of the same type with default values. The rows are taken from the object index
// when there is one, so they can differ from this object's; otherwise both objects share the same
// rows.
SdtRef xsdt::New() const {
  std::shared_ptr<const TypeRows> rows = rows_;
  if (auto idx = objidx()) rows = (*idx)->rows_for(info_->sdtid);
  return std::make_shared<xsdt>(info_, std::move(rows));
}

// The copy holds what CopyTo carries over, so a member without a row keeps its default in the
// copy.
SdtRef xsdt::clone() const {
  SdtRef copy = New();
  CopyTo(*copy);
  return copy;
}

// Copies by member name, so the target may be of another type; names it lacks, or holds as another
// kind, are skipped. Nested objects are copied into the target's own, not shared.
void xsdt::CopyTo(xsdt& target) const {
  auto* self = const_cast<xsdt*>(this);
  const auto& rows = rows_->rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int idx = row_member_[r];
    if (idx < 0) continue;
    const MemberDecl& d = info_->members[static_cast<std::size_t>(idx)];
    // Contained members are built in the source too when still null, so copying can change this
    // object despite the const.
    const Value& v = is_contained(d.kind) ? self->materialize(idx) : values_[static_cast<std::size_t>(idx)];
    const std::string& name = rows[r].member;
    if (auto nested = v.object_as<xsdt>()) {
      if (xsdt* t = target.obj(name)) nested->CopyTo(*t);
      continue;
    }
    if (auto coll = v.object_as<sdtCollection>()) {
      sdtCollection* t = target.list(name);
      if (!t) continue;
      for (int s = 1; s <= coll->count(); ++s) {
        Value item = coll->Item(s);
        // An unset position, held as null or false, is not copied as an item.
        if (item.is_null() || (item.is_logical() && !item.logical())) continue;
        if (auto it = item.object_as<xsdt>()) {
          // List objects are copied in depth, so later changes to one list's items do not show in
          // the other. The target list is not emptied first: clone hands over a new object, and
          // other callers must allow for items already there.
          SdtRef fresh = it->New();
          it->CopyTo(*fresh);
          t->add(fresh);
        } else {
          (void)t->store(s, item);
        }
      }
      // Keeps unset positions at the end: a source counting 5 whose last item is unset still gives
      // a target counting 5.
      if (t->count() < coll->count()) t->raise_count(coll->count());
      continue;
    }
    int ti = target.info_->find(name);
    if (ti < 0 || is_contained(target.info_->members[static_cast<std::size_t>(ti)].kind)) continue;
    target.values_[static_cast<std::size_t>(ti)] = v;
  }
}

// ---- reading ----

void xsdt::read_children(xml::Element element) {
  // Compares each child element with all rows, without stopping at the first match, so two rows
  // with the same element name both receive it. Names must match exactly in letter case, prefix
  // aside. Elements without a row are ignored.
  const auto& rows = rows_->rows;
  for (xml::Element child : element.children()) {
    std::string_view local = local_of(child.tag_name());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      int idx = row_member_[r];
      const MemberRow& row = rows[r];
      if (idx < 0 || row.element.empty() || local != row.element) continue;
      const MemberDecl& d = info_->members[static_cast<std::size_t>(idx)];
      if (row.is_list) {
        sdtCollection* coll = d.kind == MemberKind::List ? materialize(idx).object_as<sdtCollection>().get() : nullptr;
        if (!coll) continue;
        std::string cls = row.item_class();
        std::string plain = alltrim(row.itemtype);
        // Without a class the items are plain: "C" is read as text, "N" as a number.
        if (cls.empty() && plain != "C" && plain != "N") continue;  // not a readable item type
        auto add_one = [&](xml::Element item_el) {
          if (!cls.empty()) {
            auto item = make(cls);
            if (!item) {
              // Only this item is dropped; the items after it are still tried.
              log::error("Structured types: list " + d.name + " of " + info_->name + ": " + item.error().message);
              return;
            }
            (*item)->FromNode(item_el);
            coll->add(*item);
          } else if (plain == "N") {
            coll->add(Value(read_leading_number(item_el.text())));
          } else {
            coll->add(Value(item_el.text()));
          }
        };
        // Mirrors write_members: with a wrapper, the items are the child's own children of the
        // item name. Without one, this child is itself an item, so three sibling <Item> elements
        // come here three times and add one item each. Items are added to those already in the
        // list.
        if (!row.item_name.empty() && row.element != row.item_name) {
          for (xml::Element g : child.children()) {
            if (local_of(g.tag_name()) == row.item_name) add_one(g);
          }
        } else {
          add_one(child);
        }
        continue;
      }
      Value& v = is_contained(d.kind) ? materialize(idx) : values_[static_cast<std::size_t>(idx)];
      switch (v.type()) {
        case ValueType::Character: {
          std::string t = child.text();
          // A blank element leaves the present value, such as the declared default, in place.
          // Numbers follow the same rule, but dates below are replaced by an empty date.
          if (!is_blank_text(t)) v = Value(std::move(t));
          break;
        }
        case ValueType::Number: {
          std::string t = child.text();
          if (!is_blank_text(t)) v = Value(read_leading_number(t));
          break;
        }
        case ValueType::Date: v = Value(read_year_first_date(child.text())); break;
        case ValueType::DateTime: v = Value(read_year_first_datetime(child.text())); break;
        case ValueType::Object:
          if (auto nested = v.object_as<xsdt>()) nested->FromNode(child);
          break;
        default: break;
      }
    }
  }
}

// Fills a nested object or list item from its element; a null element changes nothing.
void xsdt::FromNode(xml::Element element) {
  if (!element) return;
  std::optional<std::string_view> version = element.attribute("version");
  read_children(element);
  bool other_child = false;
  for (xml::Element child : element.children()) {
    if (local_of(child.tag_name()) != "version") {
      other_child = true;
      break;
    }
  }
  // With no child other than <version>, the version member is left as read_children left it, even
  // when the element has the attribute.
  if (!other_child) return;
  const auto& rows = rows_->rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int idx = row_member_[r];
    if (idx < 0 || rows[r].element != "version") continue;
    // Runs after read_children, so the attribute replaces what a <version> child may have
    // supplied.
    values_[static_cast<std::size_t>(idx)] = version ? Value(std::string(*version)) : Value();
  }
  take_version(version);
}

void xsdt::take_version(std::optional<std::string_view> version) {
  // What was read is written back as it was: an element read without its
  // version attribute is written without one, not with the type's default.
  const int vi = info_->find("version");
  if (vi < 0 || info_->members[static_cast<std::size_t>(vi)].kind != MemberKind::Text) return;
  // The null value makes the is_text test in write_to and toXml fail, which is what leaves the
  // attribute out.
  values_[static_cast<std::size_t>(vi)] = version ? Value(std::string(*version)) : Value();
}

ReadStatus xsdt::read_document(const xml::Document& doc, std::string_view origin) {
  xml::Element root = doc.root();
  // Checked before anything is read, so a document of another type leaves the object as it was. An
  // object without an element name accepts whatever root it gets.
  if (!_xmlname.empty() && root.local_name() != _xmlname) {
    ReadStatus st{ReadCode::OtherType, std::string(origin) + ": the document is a <" + std::string(root.local_name()) +
                                           ">, not a <" + _xmlname + ">; nothing read"};
    log::warn("Structured types: " + st.message);
    return st;
  }
  read_children(root);
  const std::optional<std::string_view> version = root.attribute("version");
  if (root.has_children()) {
    const auto& rows = rows_->rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      int idx = row_member_[r];
      if (idx < 0 || rows[r].member != "version" || rows[r].element.empty()) continue;
      values_[static_cast<std::size_t>(idx)] = version ? Value(std::string(*version)) : Value();
    }
  }
  // The document's own version, also from a document with nothing inside
  // (one written from an object with every member empty): written back as
  // it was read.
  take_version(version);
  return ReadStatus{};
}

namespace {
ReadStatus from_load(const xml::LoadStatus& st) {
  switch (st.code) {
    case xml::LoadCode::Ok: return {};
    case xml::LoadCode::Missing: return {ReadCode::Missing, st.message};
    case xml::LoadCode::Unreadable: return {ReadCode::Unreadable, st.message};
    case xml::LoadCode::NotWellFormed:
      return {ReadCode::NotWellFormed,
              st.message + (st.line > 0 ? " (line " + std::to_string(st.line) + ")" : std::string())};
    case xml::LoadCode::Refused: return {ReadCode::Refused, st.message};
  }
  // Reached only for a code outside the cases above.
  return {ReadCode::NotWellFormed, st.message};
}
}  // namespace

ReadStatus xsdt::read_file(const std::string& path) {
  xml::Document doc;
  ReadStatus st = from_load(doc.load(path));
  if (!st.ok()) {
    // A missing file is logged as information, other failures as warnings. In both cases the
    // object is unchanged, as read_document has not run.
    if (st.code == ReadCode::Missing) {
      log::info("Structured types: " + st.message);
    } else {
      log::warn("Structured types: " + info_->name + " not read: " + st.message);
    }
    return st;
  }
  return read_document(doc, path);
}

ReadStatus xsdt::read_bytes(std::string_view bytes) {
  xml::Document doc;
  ReadStatus st = from_load(doc.parse(bytes));
  if (!st.ok()) {
    log::warn("Structured types: " + info_->name + " not read: " + st.message);
    return st;
  }
  return read_document(doc, "document");
}

// Gives empty text when the path cannot be examined, otherwise true. True does not mean the
// content was read, since the status is dropped; call read_file to learn that.
Value xsdt::FromXml(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return Value(std::string());
  (void)read_file(path);
  return Value(true);
}

}  // namespace vt::sdt
