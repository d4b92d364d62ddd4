// The run time's services that the electronic-invoicing procedures call:
// the kernel's literal XML extraction and whole-file routines, the password
// transform, and the message box.
#include <string>

#include "internal.h"
#include "vt/kernel/files.h"
#include "vt/kernel/misc.h"
#include "vt/kernel/xmltext.h"
#include "vt/ui.h"

namespace vt::einvoice::detail {

void box(const std::string& latin1_text) {
  (void)ui::current().message_box(ui::MessageBox::from_type(latin1_text, 0, "KEL"));
}

std::string key_password(std::string_view typed) { return xencripta(typed); }

std::string element_occurrence(std::string_view text, std::string_view name, int k) { return gettoken(text, name, k); }

std::size_t element_position(std::string_view text, std::string_view name, int k) {
  const std::string_view v = gettoken_view(text, name, k);
  if (v.empty()) return std::string_view::npos;
  return static_cast<std::size_t>(v.data() - text.data());
}

std::string value_of(std::string_view element) { return getValue(element); }

std::string enclosing(std::string_view text, std::string_view key, std::string_view name, int level) {
  return getEnvToken(text, key, name, level);
}

bool read_file(const std::string& path, std::string& out) { return ReadStringfromFile(path, out); }

bool write_file_atomic(const std::string& path, std::string_view bytes) {
  return WriteFileFromString(path, bytes) == static_cast<long long>(bytes.size());
}

}  // namespace vt::einvoice::detail
