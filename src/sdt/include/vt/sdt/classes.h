// Declarations of the structured types and their creation by name.
//
// A structured type (a subclass of xsdt) declares only its members and
// their defaults, its element name, namespace and id; how it is written and
// read comes from the member table (vt/sdt/member_table.h).  A declaration
// is a ClassInfo registered once in the process class registry; objects are
// then made by class name (FromNode makes list items from the class named in
// the member table).  Nothing is evaluated: an unknown name is an error.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vt/status.h"

namespace vt::sdt {

class xsdt;
using SdtRef = std::shared_ptr<xsdt>;

enum class MemberKind : unsigned char { Text, Number, Logical, Date, DateTime, Object, List };

struct MemberDecl {
  std::string name;  // lower case
  MemberKind kind = MemberKind::Text;
  std::string text_default;   // Text
  double number_default = 0;  // Number
  std::string class_name;     // Object: the class of the contained object
  std::string xmlname;        // Object: the element name given to it; List: the item element name
};

struct ClassInfo {
  std::string name;       // as declared ("dgi_CFEDefType"); looked up case-insensitively
  std::string xmlname;    // default element name
  std::string xmlnspace;  // namespace written by toXml ("" for none)
  std::string sdtid;      // id of the type's rows in the member table
  std::vector<MemberDecl> members;

  ClassInfo() = default;
  ClassInfo(std::string name_, std::string xmlname_, std::string ns, std::string id)
      : name(std::move(name_)), xmlname(std::move(xmlname_)), xmlnspace(std::move(ns)), sdtid(std::move(id)) {}

  // Declaration helpers (names are lower-cased).
  ClassInfo& text(std::string_view member, std::string_view def = "");
  ClassInfo& number(std::string_view member, double def = 0);
  ClassInfo& logical(std::string_view member);
  ClassInfo& date(std::string_view member);
  ClassInfo& datetime(std::string_view member);
  ClassInfo& object(std::string_view member, std::string_view class_name, std::string_view xmlname);
  ClassInfo& list(std::string_view member, std::string_view item_xmlname);

  // Index of a member by name (any case), -1 when the class has none.
  int find(std::string_view member) const;
  // Builds the name index; done by register_class.
  void index();

 private:
  std::unordered_map<std::string, int> by_name_;
};

// Error codes of creation.
inline constexpr int kErrUnknownClass = 10;
inline constexpr int kErrNoMemberTable = 11;

// Registers (or replaces) a class declaration.
void register_class(ClassInfo info);
const ClassInfo* find_class(std::string_view name);
std::shared_ptr<const ClassInfo> find_class_ref(std::string_view name);
std::vector<std::string> class_names();

// A new object of the named class (its Init done: rows copied from the
// member table, members at their defaults).  Fails when the class is not
// registered or the member table cannot be read.
[[nodiscard]] Result<SdtRef> make(std::string_view class_name);
// The same, for callers that only test for null: the failure is logged.
SdtRef create(std::string_view class_name);

}  // namespace vt::sdt
