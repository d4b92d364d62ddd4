#include <gtest/gtest.h>

#include "fixture.h"
#include "vt/tempdir.h"
#include "vt/xml/dom.h"

using vt::Value;
using vt::sdt::create;
using vt::sdt::ReadCode;

namespace {
vt::xml::Document parse(const std::string& s) {
  vt::xml::Document d;
  EXPECT_TRUE(d.parse(s).ok()) << s;
  return d;
}
}  // namespace

TEST(SdtRead, DocumentWrittenAndReadBackRestoresTheObject) {
  auto p = fixture::filled_persona();
  std::string path = fixture::write_temp("persona.xml", p->toXml().utf8().bytes());
  fixture::install();
  auto q = create("Persona");
  EXPECT_EQ(q->FromXml(path), Value(true));
  EXPECT_EQ(q->get("version").text(), "1.0");
  EXPECT_EQ(q->get("nombre").text(),
            "Mar\xED"
            "a & <Jos\xE9>");
  EXPECT_EQ(q->get("edad").number(), 41);
  EXPECT_EQ(q->get("saldo").number(), -1234.5);
  EXPECT_EQ(q->get("nrointerno").text(), "A-7");
  EXPECT_EQ(q->obj("direccion")->get("numero").number(), 1500);
  EXPECT_EQ(q->obj("direccion")->obj("pais")->get("codigo").text(), "UY");
  ASSERT_EQ(q->list("telefonos")->count(), 2);
  EXPECT_EQ(q->list("telefonos")->Item(1).text(), "099 111");
  ASSERT_EQ(q->list("amigos")->count(), 1);
  EXPECT_EQ(q->list("amigos")->item_sdt(1)->get("nombre").text(), "Ana");
  EXPECT_EQ(q->list("amigos")->item_sdt(1)->_xmlname, "Amigo");
  // A list inside a wrapper element is read item by item from inside it.
  ASSERT_EQ(q->list("hijos")->count(), 2);
  EXPECT_EQ(q->list("hijos")->item_sdt(2)->get("nombre").text(), "H2");
  EXPECT_EQ(q->list("hijos")->item_sdt(2)->get("edad").number(), 2);
  // Members that are text by declaration stay text: the writer's date forms
  // are read back as text; the signature is not a written element.
  EXPECT_EQ(q->get("signature").text(), "");
  EXPECT_EQ(q->toXml(), p->toXml()) << "except what is never written (logical, signature, nota)";
}

TEST(SdtRead, DateMembersReadYearFirstForms) {
  fixture::install();
  auto q = create("Persona");
  q->FromNode(parse("<Persona><Alta>2023-12-31</Alta><Ultimo>2023/01/02 03:04</Ultimo></Persona>").root());
  EXPECT_EQ(q->get("alta").date(), vt::Date::ymd(2023, 12, 31));
  EXPECT_EQ(q->get("ultimo").datetime(), vt::DateTime::of(2023, 1, 2, 3, 4));
  q->FromNode(parse("<Persona><Alta>2023/02/03</Alta><Ultimo>2011-10-01T23:59:58-03:00</Ultimo></Persona>").root());
  EXPECT_EQ(q->get("alta").date(), vt::Date::ymd(2023, 2, 3));
  EXPECT_EQ(q->get("ultimo").datetime(), vt::DateTime::of(2011, 10, 1, 23, 59, 58));
}

TEST(SdtRead, ElementsMatchWholeLocalNamesOnly) {
  fixture::install();
  auto q = create("Persona");
  (void)q->set("nombre", "keep");
  (void)q->set("nro", 3);
  (void)q->set("edad", 9);
  q->FromNode(parse("<t:Persona xmlns:t=\"urn:test\" version=\"2.0\">"
                    "<t:NroInterno>X-1</t:NroInterno><Nombre>   </Nombre><t:Edad>12.50abc</t:Edad>"
                    "<Desconocido>z</Desconocido><Fantasma>boo</Fantasma><Hijos/></t:Persona>")
                  .root());
  EXPECT_EQ(q->get("nrointerno").text(), "X-1");
  EXPECT_EQ(q->get("nro").number(), 3) << "NroInterno does not touch Nro";
  EXPECT_EQ(q->get("nombre").text(), "keep") << "a blank element leaves the member unchanged";
  EXPECT_EQ(q->get("edad").number(), 12.5) << "the leading number of the text";
  EXPECT_EQ(q->get("version").text(), "2.0");
  EXPECT_EQ(q->list("hijos")->count(), 0);
}

TEST(SdtRead, DocumentWithNothingInsideKeepsItsOwnVersion) {
  fixture::install();
  struct Case {
    const char* xml;
    const char* written;  // the root's start tag as written back
  } cases[] = {
      {"<Persona xmlns=\"urn:test\"/>", "<Persona xmlns=\"urn:test\">"},
      {"<Persona version=\"3\" xmlns=\"urn:test\"/>", "<Persona version=\"3\" xmlns=\"urn:test\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    auto q = create("Persona");
    (void)q->set("version", "1.0");
    ASSERT_TRUE(q->read_bytes(c.xml).ok());
    const std::string xml = q->toXml().latin1();
    EXPECT_NE(xml.find(c.written), std::string::npos) << xml;
    auto again = create("Persona");
    (void)again->set("version", "1.0");
    ASSERT_TRUE(again->read_bytes(q->toXml().utf8().bytes()).ok());
    EXPECT_EQ(again->toXml().latin1(), xml);
  }
}

TEST(SdtRead, VersionFollowsTheElementsOwnAttribute) {
  fixture::install();
  auto q = create("Persona");
  (void)q->set("version", "1.0");
  q->FromNode(parse("<Persona version=\"3\"/>").root());
  EXPECT_EQ(q->get("version").text(), "1.0") << "an element without children leaves version alone";
  q->FromNode(parse("<Persona><Nro>1</Nro></Persona>").root());
  EXPECT_TRUE(q->get("version").is_null()) << "with children and no attribute, version becomes null";
  q->FromNode(parse("<Persona version=\"4\"><Nro>2</Nro></Persona>").root());
  EXPECT_EQ(q->get("version").text(), "4");
}

TEST(SdtRead, ListItemsAreAppendedAndUnreadableItemTypesIgnored) {
  fixture::install();
  auto q = create("Persona");
  const std::string doc =
      "<Persona><Amigo><Nombre>A</Nombre></Amigo><Amigo><Nombre>B</Nombre></Amigo>"
      "<Apunte><Nombre>ignored</Nombre></Apunte><Telefono>1</Telefono></Persona>";
  q->FromNode(parse(doc).root());
  q->FromNode(parse(doc).root());
  EXPECT_EQ(q->list("amigos")->count(), 4);
  EXPECT_EQ(q->list("amigos")->item_sdt(3)->get("nombre").text(), "A");
  EXPECT_EQ(q->list("telefonos")->count(), 2);
  EXPECT_EQ(q->list("apuntes")->count(), 0) << "column 7 not beginning with \"sdt\": not read";
}

// FromXml answers as the run time does ("" for a missing file, true
// otherwise) and changes nothing when it cannot read the document; every
// failure is logged, and read_file tells which one it was.
TEST(SdtRead, BadFilesChangeNothingAndAreLogged) {
  fixture::install();
  struct Case {
    const char* what;
    std::string path;
    ReadCode code;
  } cases[] = {
      {"missing", "/nonexistent/persona.xml", ReadCode::Missing},
      {"not well-formed", fixture::write_temp("bad1.xml", "<Persona><Nombre>x</Persona>"), ReadCode::NotWellFormed},
      {"empty file", fixture::write_temp("bad2.xml", ""), ReadCode::NotWellFormed},
      {"another type", fixture::write_temp("bad3.xml", "<Otro><Nombre>intruso</Nombre><Edad>5</Edad></Otro>"),
       ReadCode::OtherType},
      {"entity declarations",
       fixture::write_temp("bad4.xml",
                           "<!DOCTYPE Persona [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                           "<Persona><Nombre>&x;</Nombre></Persona>"),
       ReadCode::Refused},
      {"a folder", vt::private_temp_dir().value(), ReadCode::Unreadable},
  };
  for (const auto& c : cases) {
    auto p = fixture::filled_persona();
    const std::string before = p->toXml().latin1();
    fixture::LogCapture log;
    Value r = p->FromXml(c.path);
    if (c.code == ReadCode::Missing) {
      EXPECT_EQ(r, Value(std::string())) << c.what;
    } else {
      EXPECT_EQ(r, Value(true)) << c.what;
      EXPECT_FALSE(log.lines().empty()) << c.what << ": a swallowed error is still logged";
    }
    EXPECT_EQ(p->toXml().latin1(), before) << c.what;
    EXPECT_EQ(p->read_file(c.path).code, c.code) << c.what;
    EXPECT_EQ(p->toXml().latin1(), before) << c.what;
  }
}

TEST(SdtRead, BytesInMemoryAreReadLikeFiles) {
  fixture::install();
  auto q = create("Persona");
  EXPECT_TRUE(
      q->read_bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Persona><Nombre>\xD1u</Nombre></Persona>").ok());
  EXPECT_EQ(q->get("nombre").text(), "\xD1u");
  EXPECT_EQ(q->read_bytes("<Persona>").code, ReadCode::NotWellFormed);
  EXPECT_EQ(q->get("nombre").text(), "\xD1u");
}

TEST(SdtClasses, UnknownClassesAndAMissingTableAreErrors) {
  fixture::install();
  auto r = vt::sdt::make("NoSuchType");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, vt::sdt::kErrUnknownClass);
  EXPECT_EQ(vt::sdt::create("NoSuchType"), nullptr);

  auto alive = create("Persona");
  vt::sdt::release_objidx();
  vt::sdt::add_member_table("broken", [] { return vt::Result<std::string>(vt::Error{1, "cannot open _sdtdata"}); });
  {
    fixture::LogCapture log;
    auto m = vt::sdt::make("Persona");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().code, vt::sdt::kErrNoMemberTable);
    EXPECT_TRUE(log.contains("cannot open _sdtdata"));
  }
  EXPECT_EQ(alive->_lastrec(), 19) << "objects alive keep their rows";
  vt::sdt::add_member_table("broken", [] { return vt::Result<std::string>(std::string("1\t2\t3\n")); });
  auto bad = vt::sdt::make("Persona");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("line 1"), std::string::npos);
  vt::sdt::add_member_table("broken", [] { return vt::Result<std::string>(std::string()); });
  vt::sdt::release_objidx();
  EXPECT_TRUE(vt::sdt::make("Persona").ok());
}
