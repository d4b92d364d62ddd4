#include "fixture.h"

#include <fstream>

#include "vt/tempdir.h"

namespace fixture {

namespace {

// One member-table row: the 17 columns, by position.
std::string row(const std::string& cls, const std::string& padre, const std::string& member, const std::string& element,
                int is_list = 0, const std::string& item_name = "", const std::string& itemtype = "",
                int write_empty = 0) {
  std::vector<std::string> c(17);
  static int n = 0;
  c[0] = std::to_string(++n);
  c[1] = cls;
  c[2] = "  " + member + "   ";  // padded as the table stores it
  c[5] = padre + "  ";
  c[6] = itemtype;
  c[10] = std::to_string(is_list);
  c[11] = item_name;
  c[12] = element;
  c[16] = std::to_string(write_empty);
  std::string line;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i) line += '\t';
    line += c[i];
  }
  return line + "\n";
}

std::string table() {
  std::string t = "# fixture member table\n";
  // Persona: the row order differs from the declaration order on purpose.
  t += row("Persona", kPersonaId, "nombre", "Nombre");
  t += row("Persona", kPersonaId, "apodo", "Apodo", 0, "", "", 1);
  t += row("Persona", kPersonaId, "version", "version");
  t += row("Persona", kPersonaId, "edad", "Edad");
  t += row("Persona", kPersonaId, "saldo", "Saldo", 0, "", "", 1);
  t += row("Persona", kPersonaId, "nro", "Nro");
  t += row("Persona", kPersonaId, "nrointerno", "NroInterno");
  t += row("Persona", kPersonaId, "alta", "Alta");
  t += row("Persona", kPersonaId, "ultimo", "Ultimo");
  t += row("Persona", kPersonaId, "activo", "Activo");
  t += row("Persona", kPersonaId, "direccion", "Direccion");
  t += row("Persona", kPersonaId, "telefonos", "Telefono", 1, "Telefono", "C");
  t += row("Persona", kPersonaId, "hijos", "Hijos", 1, "Hijo", "sdt:Hijo");
  t += row("Persona", kPersonaId, "amigos", "Amigo", 1, "Amigo", "sdt:Hijo");
  t += row("Persona", kPersonaId, "apuntes", "Apunte", 1, "Apunte", "xyz:Hijo");
  t += row("Persona", kPersonaId, "fantasma", "Fantasma");
  t += row("Persona", kPersonaId, "nota", "");
  t += row("Persona", kPersonaId, "signaturevalue", "SignatureValue");
  t += row("Persona", kPersonaId, "signature", "Signature");
  t += row("Direccion", kDireccionId, "calle", "Calle");
  t += row("Direccion", kDireccionId, "numero", "Numero");
  t += row("Direccion", kDireccionId, "pais", "Pais");
  t += row("Pais", kPaisId, "codigo", "Codigo");
  t += row("Hijo", kHijoId, "nombre", "Nombre");
  t += row("Hijo", kHijoId, "edad", "Edad");
  return t;
}

}  // namespace

void install() {
  static bool done = false;
  if (done) return;
  done = true;
  using vt::sdt::ClassInfo;
  ClassInfo persona("Persona", "Persona", "urn:test", kPersonaId);
  persona.text("version")
      .text("signature")
      .number("edad")
      .text("nombre")
      .text("apodo")
      .number("saldo")
      .number("nro")
      .text("nrointerno")
      .date("alta")
      .datetime("ultimo")
      .logical("activo")
      .object("direccion", "Direccion", "Direccion")
      .list("telefonos", "Telefono")
      .list("hijos", "Hijo")
      .list("amigos", "Amigo")
      .list("apuntes", "Apunte")
      .text("nota")
      .text("signaturevalue");
  vt::sdt::register_class(persona);
  ClassInfo dir("Direccion", "Domicilio", "", kDireccionId);
  dir.text("calle").number("numero").object("pais", "Pais", "Pais");
  vt::sdt::register_class(dir);
  ClassInfo pais("Pais", "PaisType", "urn:other", kPaisId);
  pais.text("codigo");
  vt::sdt::register_class(pais);
  ClassInfo hijo("Hijo", "HijoType", "", kHijoId);
  hijo.text("nombre").number("edad");
  vt::sdt::register_class(hijo);
  // A wrapper type: no member rows, its list is its content.
  ClassInfo grupo("Grupo", "Grupo", "urn:test", kGrupoId);
  grupo.list("grupo", "Hijo");
  vt::sdt::register_class(grupo);
  vt::sdt::add_member_table("fixture", [] { return vt::Result<std::string>(table()); });
}

vt::sdt::SdtRef filled_persona() {
  install();
  auto p = vt::sdt::create("Persona");
  (void)p->set("version", "1.0");
  (void)p->set("signature", "SIG");
  (void)p->set("nombre",
               "Mar\xED"
               "a & <Jos\xE9>");
  (void)p->set("edad", 41);
  (void)p->set("saldo", -1234.5);
  (void)p->set("nro", 7);
  (void)p->set("nrointerno", "A-7");
  (void)p->set("alta", vt::Date::ymd(2024, 3, 5));
  (void)p->set("ultimo", vt::DateTime::of(2024, 3, 5, 9, 7, 59));
  (void)p->set("activo", true);
  (void)p->set("nota", "never written");
  (void)p->set("signaturevalue", "QUJD");
  (void)p->obj("direccion")->set("calle", "Rambla");
  (void)p->obj("direccion")->set("numero", 1500);
  (void)p->obj("direccion")->obj("pais")->set("codigo", "UY");
  p->list("telefonos")->add(vt::Value("099 111"));
  p->list("telefonos")->add(vt::Value("2400"));
  for (int i = 1; i <= 2; ++i) {
    auto h = vt::sdt::create("Hijo");
    (void)h->set("nombre", "H" + std::to_string(i));
    (void)h->set("edad", i);
    p->list("hijos")->add(h);
  }
  auto a = vt::sdt::create("Hijo");
  (void)a->set("nombre", "Ana");
  p->list("amigos")->add(a);
  return p;
}

LogCapture::LogCapture() { vt::log::set_sink(&LogCapture::sink, this); }
LogCapture::~LogCapture() { vt::log::set_sink(nullptr, nullptr); }
void LogCapture::sink(vt::log::Level, std::string_view m, void* self) {
  static_cast<LogCapture*>(self)->lines_.emplace_back(m);
}
bool LogCapture::contains(const std::string& part) const {
  for (const auto& l : lines_) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string write_temp(const std::string& name, const std::string& bytes) {
  auto dir = vt::private_temp_dir();
  std::string path = *dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace fixture
