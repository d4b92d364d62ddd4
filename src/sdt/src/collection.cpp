#include "vt/numfmt.h"
#include "vt/sdt/xsdt.h"
#include "vt/xml/writer.h"

namespace vt::sdt {

namespace {
bool empty_slot(const Value& v) { return v.is_null() || (v.is_logical() && !v.logical()); }
}  // namespace

void sdtCollection::add(Value item) {
  ++count_;
  while (count_ > tope_) tope_ += 1000;
  if (arr_.size() < static_cast<std::size_t>(count_)) arr_.resize(static_cast<std::size_t>(count_), Value(false));
  if (auto s = item.object_as<xsdt>()) s->_xmlname = _xmlname;
  arr_[static_cast<std::size_t>(count_ - 1)] = std::move(item);
}

void sdtCollection::clear() {
  std::vector<Value>().swap(arr_);
  count_ = 0;
}

void sdtCollection::remove(int slot) {
  if (slot <= 0) slot = count_;
  if (slot < 1) return;
  if (static_cast<std::size_t>(slot) <= arr_.size()) arr_[static_cast<std::size_t>(slot - 1)] = Value(false);
  if (slot == count_) --count_;
}

Value sdtCollection::Item(int slot) const {
  if (slot < 1 || slot > tope_) return Value();
  if (static_cast<std::size_t>(slot) > arr_.size()) return Value(false);
  return arr_[static_cast<std::size_t>(slot - 1)];
}

xsdt* sdtCollection::item_sdt(int slot) const {
  if (slot < 1 || static_cast<std::size_t>(slot) > arr_.size()) return nullptr;
  return arr_[static_cast<std::size_t>(slot - 1)].object_as<xsdt>().get();
}

bool sdtCollection::store(int slot, Value v) {
  if (slot < 1 || slot > tope_) return false;
  if (arr_.size() < static_cast<std::size_t>(slot)) arr_.resize(static_cast<std::size_t>(slot), Value(false));
  arr_[static_cast<std::size_t>(slot - 1)] = std::move(v);
  return true;
}

void sdtCollection::raise_count(int n) {
  if (n > count_) count_ = std::min(n, tope_);
}

void sdtCollection::write_items(xml::XmlWriter& w, const std::string* scope, std::string_view item_name) const {
  const std::string& name = _xmlname.empty() ? std::string(item_name) : _xmlname;
  const int n = std::min<int>(count_, static_cast<int>(arr_.size()));
  for (int i = 0; i < n; ++i) {
    const Value& v = arr_[static_cast<std::size_t>(i)];
    if (empty_slot(v)) continue;
    switch (v.type()) {
      case ValueType::Object:
        if (auto s = v.object_as<xsdt>())
          s->write_to(w, scope ? std::string_view(*scope) : std::string_view(s->_xmlnspace));
        break;
      case ValueType::Character: (void)w.write_element(name, v.text()); break;
      case ValueType::Number: (void)w.write_element(name, v.number()); break;
      case ValueType::Date: (void)w.write_element(name, sdt_date_text(v.date())); break;
      case ValueType::DateTime: (void)w.write_element(name, sdt_datetime_text(v.datetime())); break;
      default: break;
    }
  }
}

std::string sdtCollection::toString() const {
  xml::XmlWriter w;
  (void)w.open_to_string();
  write_items(w, nullptr, _xmlname);
  (void)w.close();
  return w.resulting_string();
}

}  // namespace vt::sdt
