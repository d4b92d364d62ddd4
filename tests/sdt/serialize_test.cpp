#include <gtest/gtest.h>

#include "fixture.h"

using vt::Value;
using vt::sdt::create;

namespace {
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string kBody =
    "<Nombre>Mar\xED"
    "a &amp; &lt;Jos\xE9&gt;</Nombre><Edad>41</Edad><Saldo>-1234.5</Saldo><Nro>7</Nro>"
    "<NroInterno>A-7</NroInterno><Alta>2024/03/05</Alta><Ultimo>2024/03/05 09:07</Ultimo>"
    "<Direccion><Calle>Rambla</Calle><Numero>1500</Numero><Pais xmlns=\"urn:other\"><Codigo>UY</Codigo></Pais>"
    "</Direccion><Telefono>099 111</Telefono><Telefono>2400</Telefono>"
    "<Hijos><Hijo><Nombre>H1</Nombre><Edad>1</Edad></Hijo><Hijo><Nombre>H2</Nombre><Edad>2</Edad></Hijo></Hijos>"
    "<Amigo><Nombre>Ana</Nombre></Amigo><SignatureValue>QUJD</SignatureValue>";
}  // namespace

// The whole shape in one document: row order (not declaration order),
// escaping of Latin-1 text, number, date and datetime forms, the version
// attribute and xmlns, a nested type under the element name its owner gives
// it (and with its own xmlns where the namespace changes), lists with and
// without a wrapper, plain-value lists, and what is never written: logical
// members, empty lists, "version"/"signature" rows, rows without an element
// name and rows naming a member the class lacks.
TEST(SdtWrite, DocumentFollowsTheMemberTable) {
  auto p = fixture::filled_persona();
  std::string xml = p->toXml().latin1();
  std::string with_apodo = kBody;
  with_apodo.insert(with_apodo.find("<Edad>"), "<Apodo></Apodo>");
  EXPECT_EQ(xml, kDecl + "<Persona version=\"1.0\" xmlns=\"urn:test\">" + with_apodo + "</Persona>");
  EXPECT_NE(xml.back(), '\n');
}

TEST(SdtWrite, NestedElementHasNoDeclarationNoXmlnsAndNoEmptyTextFlag) {
  auto p = fixture::filled_persona();
  EXPECT_EQ(p->toString(), "<Persona version=\"1.0\">" + kBody + "</Persona>");
}

TEST(SdtWrite, EmptyAndZeroMembersFollowTheWriteWhenEmptyFlag) {
  fixture::install();
  // Text and numbers only, no flags: the element alone.
  auto h = create("Hijo");
  EXPECT_EQ(h->toXml().latin1(), kDecl + "<HijoType xmlns=\"\"/>");
  EXPECT_EQ(h->toString(), "<HijoType/>");
  EXPECT_TRUE(h->esNulo());
  (void)h->set("nombre", " \t\r\n ");
  EXPECT_EQ(h->toString(), "<HijoType/>") << "blanks, tabs and line ends are empty";
  EXPECT_TRUE(h->esNulo());

  // Flags: the number 0 is written by both writers, the empty text by toXml only;
  // an empty version is still an attribute; dates are always written.
  auto p = create("Persona");
  const std::string dates = "<Alta>    /  /  </Alta><Ultimo>    /  /     :  </Ultimo>";
  EXPECT_EQ(p->toXml().latin1(),
            kDecl + "<Persona version=\"\" xmlns=\"urn:test\"><Apodo></Apodo><Saldo>0</Saldo>" + dates + "</Persona>");
  EXPECT_EQ(p->toString(), "<Persona version=\"\"><Saldo>0</Saldo>" + dates + "</Persona>");
  EXPECT_TRUE(p->esNulo());
}

TEST(SdtWrite, NullNestedObjectsAreSkippedAndNonNullOnesWritten) {
  fixture::install();
  auto p = create("Persona");
  ASSERT_NE(p->obj("direccion"), nullptr);
  EXPECT_EQ(p->toString().find("Direccion"), std::string::npos);
  (void)p->obj("direccion")->obj("pais")->set("codigo", "AR");
  EXPECT_FALSE(p->obj("direccion")->esNulo()) << "a non-null grandchild makes the child non-null";
  EXPECT_NE(p->toString().find("<Direccion><Pais xmlns=\"urn:other\"><Codigo>AR</Codigo></Pais></Direccion>"),
            std::string::npos);
  EXPECT_FALSE(p->esNulo());
}

TEST(SdtWrite, WrapperTypeWithoutRowsWritesItsListInsideItsElement) {
  fixture::install();
  auto g = create("Grupo");
  EXPECT_EQ(g->_lastrec(), 0);
  EXPECT_TRUE(g->esNulo());
  EXPECT_EQ(g->toString(), "<Grupo/>");
  for (const char* n : {"A", "B"}) {
    auto h = create("Hijo");
    (void)h->set("nombre", n);
    g->list("grupo")->add(h);
  }
  EXPECT_FALSE(g->esNulo());
  EXPECT_EQ(g->toString(), "<Grupo><Hijo><Nombre>A</Nombre></Hijo><Hijo><Nombre>B</Nombre></Hijo></Grupo>");
  EXPECT_EQ(g->toXml().latin1(), kDecl + "<Grupo xmlns=\"urn:test\"/>")
      << "as a document, a wrapper without rows has no content";
}

TEST(SdtWrite, CharactersXmlCannotHoldAreLeftOutAndLogged) {
  fixture::install();
  auto h = create("Hijo");
  (void)h->set("nombre", std::string("a\x01"
                                     "b",
                                     3));
  fixture::LogCapture log;
  EXPECT_EQ(h->toString(), "<HijoType><Nombre>ab</Nombre></HijoType>");
  EXPECT_TRUE(log.contains("<Nombre>"));
}

TEST(SdtMembers, ByNameAnyCaseWithContainedObjectsNeverReplaced) {
  fixture::install();
  auto p = create("PERSONA");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->class_name(), "Persona");
  EXPECT_EQ(p->_sdtid(), fixture::kPersonaId);
  EXPECT_EQ(p->_lastrec(), 19);
  EXPECT_EQ(p->_tbl()[0].member, "nombre") << "column 3 is trimmed";
  EXPECT_TRUE(p->set("NOMBRE", "x"));
  EXPECT_EQ(p->get("Nombre").text(), "x");
  EXPECT_TRUE(p->get("edad").is_number());
  EXPECT_FALSE(p->set("noexiste", 1));
  EXPECT_TRUE(p->get("noexiste").is_null());
  vt::sdt::xsdt* d = p->obj("direccion");
  EXPECT_FALSE(p->set("direccion", "text")) << "a contained object is never replaced";
  EXPECT_EQ(p->obj("direccion"), d);
  EXPECT_EQ(p->get("direccion").object().get(), d);
  EXPECT_EQ(p->obj("edad"), nullptr);
  EXPECT_EQ(p->list("direccion"), nullptr);
  EXPECT_TRUE(p->set("edad", "now text")) << "a member's kind is its value's kind";
  EXPECT_NE(p->toString().find("<Edad>now text</Edad>"), std::string::npos);
}

TEST(SdtMembers, ClearEmptiesEveryKindAndKeepsContainedObjects) {
  auto p = fixture::filled_persona();
  vt::sdt::xsdt* d = p->obj("direccion");
  vt::sdt::sdtCollection* hijos = p->list("hijos");
  p->Clear();
  EXPECT_EQ(p->get("nombre"), Value(std::string()));
  EXPECT_EQ(p->get("edad"), Value(0.0));
  EXPECT_TRUE(p->get("alta").is_date() && p->get("alta").date().empty());
  EXPECT_TRUE(p->get("ultimo").is_datetime() && p->get("ultimo").datetime().empty());
  EXPECT_EQ(p->get("activo"), Value(false));
  EXPECT_EQ(p->obj("direccion"), d);
  EXPECT_TRUE(d->esNulo());
  EXPECT_EQ(p->list("hijos"), hijos);
  EXPECT_EQ(hijos->count(), 0);
  EXPECT_EQ(hijos->_tope(), 1000);
  EXPECT_TRUE(p->esNulo());
}

TEST(SdtMembers, CloneIsADeepIndependentCopy) {
  auto p = fixture::filled_persona();
  auto c = p->clone();
  EXPECT_EQ(c->class_name(), "Persona");
  EXPECT_EQ(c->toXml(), p->toXml());
  (void)c->obj("direccion")->set("calle", "Otra");
  EXPECT_TRUE(c->list("hijos")->item_sdt(1)->set("nombre", "Z"));
  EXPECT_EQ(p->obj("direccion")->get("calle").text(), "Rambla");
  EXPECT_EQ(p->list("hijos")->item_sdt(1)->get("nombre").text(), "H1");
  EXPECT_NE(c->list("hijos")->item_sdt(1), p->list("hijos")->item_sdt(1));
  auto n = p->New();
  EXPECT_EQ(n->class_name(), "Persona");
  EXPECT_TRUE(n->esNulo());
}

TEST(SdtMembers, CopyToAppendsListItemsAndRaisesTheCount) {
  auto src = fixture::filled_persona();
  src->list("hijos")->add(vt::sdt::create("Hijo"));
  src->list("hijos")->remove(2);  // slots: H1, empty, (empty Hijo)
  ASSERT_EQ(src->list("hijos")->count(), 3);
  fixture::install();
  auto dst = create("Persona");
  auto keep = create("Hijo");
  (void)keep->set("nombre", "kept");
  dst->list("hijos")->add(keep);
  src->CopyTo(*dst);
  vt::sdt::sdtCollection* h = dst->list("hijos");
  // The item already there stays; the two source items are appended.
  ASSERT_EQ(h->count(), 3);
  EXPECT_EQ(h->item_sdt(1)->get("nombre").text(), "kept");
  EXPECT_EQ(h->item_sdt(2)->get("nombre").text(), "H1");
  EXPECT_TRUE(h->item_sdt(3)->esNulo());
  // Plain items go to the same slot numbers.
  EXPECT_EQ(dst->list("telefonos")->Item(2).text(), "2400");
  EXPECT_EQ(dst->obj("direccion")->obj("pais")->get("codigo").text(), "UY");
  EXPECT_EQ(dst->get("alta").date(), vt::Date::ymd(2024, 3, 5));
}
