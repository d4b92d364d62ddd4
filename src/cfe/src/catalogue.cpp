#include "vt/cfe/catalogue.h"

#include <array>

namespace vt::cfe {

namespace {

struct GenMember {
  const char* name;
  char kind;  // C text, N number, O contained object, L list
  const char* def;
  const char* cls;
  const char* xml;
};

struct GenClass {
  const char* name;
  const char* xml;
  int ns;
  const char* id;
  int first;
  int count;
};

#include "catalogue.inc"

const GenMember kMembers[] = {VT_CFE_MEMBERS};
const GenClass kClasses[] = {VT_CFE_CLASSES};

const char kTable[] =
#include "sdtdata.inc"
    ;

const char* ns_text(int code) {
  switch (code) {
    case 1: return NS_CFE;
    case 2: return NS_DSIG;
    case 3: return NS_XENC;
    case 4: return NS_DGI;
    case 5: return NS_MESSAGES;
    default: return "";
  }
}

}  // namespace

void install() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const GenClass& c : kClasses) {
    sdt::ClassInfo info(c.name, c.xml, ns_text(c.ns), c.id);
    for (int i = c.first; i < c.first + c.count; ++i) {
      const GenMember& m = kMembers[i];
      switch (m.kind) {
        case 'N': info.number(m.name); break;
        case 'O': info.object(m.name, m.cls, m.xml); break;
        case 'L': info.list(m.name, m.xml); break;
        default: info.text(m.name, m.def); break;
      }
    }
    sdt::register_class(std::move(info));
  }
  sdt::add_member_table("cfe", [] { return Result<std::string>(std::string(kTable, sizeof kTable - 1)); });
}

Result<sdt::SdtRef> make(std::string_view class_name) {
  install();
  return sdt::make(class_name);
}

sdt::SdtRef create(std::string_view class_name) {
  install();
  return sdt::create(class_name);
}

std::vector<std::string> class_list() {
  std::vector<std::string> out;
  for (const GenClass& c : kClasses) out.emplace_back(c.name);
  return out;
}

std::string_view member_table_text() { return std::string_view(kTable, sizeof kTable - 1); }

}  // namespace vt::cfe
