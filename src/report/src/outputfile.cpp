/*
 * Gives a print back end its document name and format, taking the back end from the variable
 * qoprnobj when the caller passes none. A blank or non-text argument becomes "dummy" or "QOR", and
 * a refusal at any step is logged, shown to the user and returned as false.
 */
#include "vt/report/outputfile.h"

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/ui.h"

namespace vt::report {
namespace {

bool refuse(const std::string& text) {
  log::warn("outputfile: " + text);
  (void)ui::current().message_box(ui::MessageBox::from_type(text, 16, "KEL"));
  return false;
}

}  // namespace

bool outputfile(QORptBackend& backend, const Value& name, const Value& format) {
  const std::string doc = name.is_text() && !alltrim(name.text()).empty() ? alltrim(name.text()) : "dummy";
  const std::string fmt = format.is_text() && !alltrim(format.text()).empty() ? upper(alltrim(format.text())) : "QOR";
  int code = -1;
  // Decided before the back end is touched, so an unknown format leaves its document name
  // unchanged.
  if (fmt == "QOR") code = 0;
  else if (fmt == "RTF") code = 1;
  else return refuse("Formato de documento desconocido: " + log::quote(fmt));
  const int handle = static_cast<int>(rt().qohdc);
  if (backend.QoSetDocName(handle, doc) == 0) return refuse("No se puede crear el documento " + doc);
  if (backend.QoSetDocFormat(handle, code) == 0)
    return refuse("El formato " + fmt + " no est\xE1 disponible para " + doc);
  return true;
}

bool outputfile(const Value& name, const Value& format) {
  auto v = rt().get_var("qoprnobj");
  auto backend = v ? v->object_as<QORptBackend>() : nullptr;
  if (!backend) return refuse("No hay salida de impresi\xF3n (qoprnobj)");
  return outputfile(*backend, name, format);
}

}  // namespace vt::report
