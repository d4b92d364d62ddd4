#include "vt/forms/xmlout.h"

#include <memory>

#include "vt/forms/runtime.h"
#include "vt/xml/writer.h"

namespace vt::forms {

namespace {

class XmlOutput : public Object {
 public:
  std::string class_name() const override { return "QOXmlOutput"; }
  std::unique_ptr<xml::XmlWriter> writer;
  bool started = false;
  int level = 0;
};

XmlOutput& out() {
  FormsState& st = forms_state();
  auto o = std::dynamic_pointer_cast<XmlOutput>(st.utilities);
  if (!o) {
    o = std::make_shared<XmlOutput>();
    st.utilities = o;
  }
  return *o;
}

constexpr int kOk = 0, kNotStarted = 1, kRefused = 2;

int answer(int writer_rc) { return writer_rc == 0 ? kOk : kRefused; }

}  // namespace

int XmlStart(std::string_view file) {
  XmlOutput& o = out();
  if (o.started) return kNotStarted;
  if (!o.writer) o.writer = std::make_unique<xml::XmlWriter>();
  if (o.writer->is_open()) (void)o.writer->close();
  o.level = 0;
  if (o.writer->open(std::string(file)) != 0) return kRefused;
  o.started = true;
  return kOk;
}

int XmlEnd() {
  XmlOutput& o = out();
  // The writer is closed whatever the state, the open elements with it.
  const int rc = o.writer && o.writer->is_open() ? o.writer->close() : 0;
  if (!o.started) return kNotStarted;
  o.started = false;
  o.level = 0;
  return answer(rc);
}

int XmlBeginElement(std::string_view name) {
  XmlOutput& o = out();
  if (!o.started) return kNotStarted;
  const int rc = o.writer->write_start_element(name);
  if (rc != 0) return kRefused;
  ++o.level;
  return kOk;
}

int XmlEndElement() {
  XmlOutput& o = out();
  if (o.level <= 0) return kRefused;
  if (!o.started) return kNotStarted;
  const int rc = o.writer->write_end_element();
  if (rc != 0) return kRefused;
  --o.level;
  return kOk;
}

int XmlValue(std::string_view name, std::string_view value) {
  XmlOutput& o = out();
  if (o.level <= 0) return kRefused;
  if (!o.started) return kNotStarted;
  return answer(o.writer->write_element(name, value));
}

int XmlValue(std::string_view name, double value) {
  XmlOutput& o = out();
  if (o.level <= 0) return kRefused;
  if (!o.started) return kNotStarted;
  return answer(o.writer->write_element(name, value));
}

int XmlText(std::string_view text) {
  XmlOutput& o = out();
  if (o.level <= 0) return kRefused;
  if (!o.started) return kNotStarted;
  return answer(o.writer->write_text(text));
}

int XmlRaw(std::string_view text) { return XmlText(text); }

int XmlAtt(std::string_view name, std::string_view value) {
  XmlOutput& o = out();
  if (o.level <= 0) return kRefused;
  if (!o.started) return kNotStarted;
  return answer(o.writer->write_attribute(name, value));
}

bool qo_xmloutputstarted() { return out().started; }
int qo_xmllevel() { return out().level; }
xml::XmlWriter* qo_xmlwrt() { return out().writer.get(); }

}  // namespace vt::forms
