/*
 * Builds electronic fiscal documents member by member, turns them into XML and checks the text,
 * mostly by running xmllint against the authority's schemas. The builders at the top fill the
 * parts that several kinds of document share, and each test adds what its own kind needs. The
 * objects are filled without a signature, so check() inserts a signature element into the finished
 * text just before validation. The later tests go the other way: they read XML into objects and
 * compare the members or the text written again. Tests that cannot run without the schemas start
 * with REQUIRE_SCHEMAS, which skips by returning and so must stand in the test body itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "util.h"
#include "vt/cfe/catalogue.h"

using cfetest::at;
using cfetest::item;
using cfetest::put;
using vt::Value;
using vt::sdt::SdtRef;

namespace {

// Fills the issuer block in place. The caller passes the nested member itself, obtained with at(),
// so one function serves the invoice, the ticket, the delivery note and the withholding receipt.
void fill_emisor(vt::sdt::xsdt& e) {
  put(e, "rucemisor", "215555550018");
  // Text members hold Latin-1 bytes. The literal is split after \xF1 because a hex escape takes in
  // as many hex digits as follow it: joined to "ada" it would read as \xF1ada, which does not fit
  // a char. The other split literals in these tests have the same reason.
  put(e, "rznsoc",
      "Comercial Ca\xF1"
      "ada S.A.");
  put(e, "nomcomercial",
      "La Ca\xF1"
      "ada");
  // The phone is an item of a collection, so it goes in through list() and add(); put() sets a
  // single member.
  e.list("telefonos")->add(Value("2901 2345"));
  put(e, "cdgdgisucur", 1);
  put(e, "domfiscal", "Av. 18 de Julio 1234");
  put(e, "ciudad", "Montevideo");
  put(e, "departamento", "Montevideo");
}

void fill_cae(vt::sdt::xsdt& c) {
  // Written as a double because 90110002811 is beyond a 32-bit int, whose largest value is
  // 2147483647. A double holds it exactly.
  put(c, "cae_id", 90110002811.0);
  put(c, "dnro", 1);
  put(c, "hnro", 5000);
  put(c, "fecvenc", vt::sdt::iso_date(vt::Date::ymd(2025, 12, 31)));
}

SdtRef fact_line(int n, const char* name, double qty, double price) {
  auto l = item("dgi_Item_Det_Fact");
  put(*l, "nrolindet", n);
  auto cod = item("dgi_Item_Det_FactCodItem");
  put(*cod, "tpocod", "INT1");
  put(*cod, "cod", "A-" + std::to_string(100 + n));
  // The code object is appended to the line's own collection, since a line can carry several
  // codes.
  l->list("coditems")->add(cod);
  put(*l, "indfact", 3);
  put(*l, "nomitem", name);
  put(*l, "cantidad", qty);
  put(*l, "unimed", "N/A");
  put(*l, "preciounitario", price);
  put(*l, "montoitem", qty * price);
  return l;
}

// An e-invoice with two lines, a payment and a reference, as a program fills it.
SdtRef efact(int number) {
  // The number is the one thing that differs between calls, which lets a test put several
  // distinguishable invoices into one envelope.
  auto cfe = item("dgi_CFEDefType");
  // f is a reference into cfe, not a copy. What is written through it is what the returned cfe
  // contains.
  vt::sdt::xsdt& f = at(*cfe, "efact");
  put(f, "tmstfirma", vt::sdt::iso_datetime(vt::DateTime::of(2024, 5, 10, 10, 20, 30)));
  put(f, "encabezado.iddoc.tipocfe", 111);
  put(f, "encabezado.iddoc.serie", "A");
  put(f, "encabezado.iddoc.nro", number);
  put(f, "encabezado.iddoc.fchemis", "2024-05-10");
  put(f, "encabezado.iddoc.fmapago", 2);
  put(f, "encabezado.iddoc.fchvenc", "2024-06-10");
  fill_emisor(at(f, "encabezado.emisor"));
  put(f, "encabezado.receptor.tipodocrecep", 2);
  put(f, "encabezado.receptor.codpaisrecep", "UY");
  put(f, "encabezado.receptor.docrecep", "210000000011");
  put(f, "encabezado.receptor.rznsocrecep", "Cliente & Hijos S.R.L.");
  // Split after \xFA because the next letter, b, is a hex digit. \xE9 needs no split, as x is not
  // one.
  put(f, "encabezado.receptor.dirrecep",
      "Rambla Rep\xFA"
      "blica de M\xE9xico 1");
  put(f, "encabezado.receptor.ciudadrecep", "Montevideo");
  put(f, "encabezado.totales.tpomoneda", "UYU");
  // The totals are literals that agree with each other: 22% of 1050.5 is 231.11, and the two add
  // up to 1281.61, which is also the amount to pay and the value of the payment below. Change them
  // together.
  put(f, "encabezado.totales.mntnetoivatasabasica", 1050.5);
  put(f, "encabezado.totales.ivatasamin", 10);
  put(f, "encabezado.totales.ivatasabasica", 22);
  put(f, "encabezado.totales.mntivatasabasica", 231.11);
  put(f, "encabezado.totales.mnttotal", 1281.61);
  // Has to match the number of lines added to detalle just below; EInvoiceValidates looks for this
  // 2 in the text.
  put(f, "encabezado.totales.cantlindet", 2);
  put(f, "encabezado.totales.mntpagar", 1281.61);
  at(f, "detalle").list("items")->add(fact_line(1, "Tornillo niquelado \xD1", 10, 50));
  at(f, "detalle").list("items")->add(fact_line(2, "Tuerca", 5.5, 100.1));
  auto mp = item("dgi_MediosPagoMedioPago");
  put(*mp, "nrolinmp", 1);
  put(*mp, "codmp", 1);
  put(*mp, "glosamp", "Efectivo");
  put(*mp, "valorpago", 1281.61);
  // Payments and references sit in a collection inside a nested object, so at() reaches the object
  // first and list() then picks the collection by name.
  at(f, "mediospago").list("dgi_mediospago")->add(mp);
  auto ref = item("dgi_ReferenciaReferencia");
  put(*ref, "nrolinref", 1);
  put(*ref, "indglobal", 1);
  put(*ref, "razonref", "Pedido 77");
  at(f, "referencia").list("dgi_referencia")->add(ref);
  fill_cae(at(f, "caedata"));
  return cfe;
}

// Signs and validates in the order the encodings require: the signature is inserted into the
// Latin-1 text, which is wrapped in XmlText again so that xmllint gets UTF-8 bytes. The result is
// "" for a valid document and otherwise the validator's message, so comparing it with "" prints
// the reason when a test fails.
std::string check(const vt::xml::XmlText& doc, const std::string& sign_before, const std::string& xsd) {
  std::string signed_text = cfetest::with_signature(doc.latin1(), sign_before);
  return cfetest::validate(vt::xml::XmlText(signed_text).utf8().bytes(), xsd);
}

}  // namespace

TEST(CfeDocuments, EInvoiceValidates) {
  REQUIRE_SCHEMAS();
  auto cfe = efact(1234);
  vt::xml::XmlText doc = cfe->toXml();
  const std::string& t = doc.latin1();
  // rfind with start position 0 can match at the very beginning or not at all, so this tests a
  // prefix: 0 when the text starts this way, npos otherwise.
  EXPECT_EQ(
      t.rfind(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<CFE version=\"1.0\" xmlns=\"http://cfe.dgi.gub.uy\"><eFact>",
          0),
      0u)
      << t.substr(0, 200);
  // One CFE object has a member for each kind of document. The kinds that were not filled must
  // leave no element behind, and neither must the signature, which has not been inserted at this
  // point.
  for (const char* other : {"eTck", "eFact_Exp", "eRem", "eResg", "Signature"}) {
    EXPECT_EQ(t.find(std::string("<") + other + ">"), std::string::npos) << other << " written";
  }
  EXPECT_NE(t.find("<MediosPago><MedioPago><NroLinMP>1</NroLinMP>"), std::string::npos);
  EXPECT_NE(t.find("<CantLinDet>2</CantLinDet>"), std::string::npos);
  // The root's closing tag is the marker, so the signature becomes the last child of CFE.
  EXPECT_EQ(check(doc, "</CFE>", "CFEDGI.xsd"), "");
}

TEST(CfeDocuments, ETicketWithEncryptedFiscalDataValidates) {
  REQUIRE_SCHEMAS();
  auto cfe = item("dgi_CFEDefType");
  vt::sdt::xsdt& k = at(*cfe, "etck");
  // Here the timestamp is given as finished text with its offset, where efact() has iso_datetime()
  // build it.
  put(k, "tmstfirma", "2024-05-10T10:20:30-03:00");
  put(k, "encabezado.iddoc.tipocfe", 101);
  put(k, "encabezado.iddoc.serie", "B");
  put(k, "encabezado.iddoc.nro", 7);
  put(k, "encabezado.iddoc.fchemis", "2024-05-10");
  put(k, "encabezado.iddoc.fmapago", 1);
  fill_emisor(at(k, "encabezado.emisor"));
  put(k, "encabezado.totales.tpomoneda", "UYU");
  // The zeros are set on purpose: a member set to 0 must still appear in the text, unlike the
  // receiver, which this test leaves untouched.
  put(k, "encabezado.totales.mntnogrv", 0);
  put(k, "encabezado.totales.mnttotal", 0);
  put(k, "encabezado.totales.cantlindet", 1);
  put(k, "encabezado.totales.mntpagar", 0);
  // With a price of 0 the line amount is 1 * 0 = 0, in agreement with the zero totals above.
  at(k, "detalle").list("items")->add(fact_line(1, "Muestra sin cargo", 1, 0));
  fill_cae(at(k, "caedata"));
  // Setting this one deep member is enough to bring out the elements around it, including
  // EncryptedData with its own namespace, as checked below.
  put(k, "compl_fiscal.encrypteddata.cipherdata.ciphervalue", "QUJDREVGR0g=");
  vt::xml::XmlText doc = cfe->toXml();
  // The tag is searched without its closing bracket, so a receiver element with attributes would
  // be found as well.
  EXPECT_EQ(doc.latin1().find("<Receptor"), std::string::npos) << "an empty receiver is left out";
  EXPECT_NE(doc.latin1().find("<MntTotal>0</MntTotal>"), std::string::npos) << "required amounts are written as 0";
  EXPECT_NE(doc.latin1().find("<EncryptedData xmlns=\"http://www.w3.org/2001/04/xmlenc#\"><CipherData>"),
            std::string::npos);
  EXPECT_EQ(check(doc, "</CFE>", "CFEDGI.xsd"), "");
}

TEST(CfeDocuments, EDeliveryNoteValidates) {
  REQUIRE_SCHEMAS();
  auto cfe = item("dgi_CFEDefType");
  vt::sdt::xsdt& r = at(*cfe, "erem");
  put(r, "tmstfirma", "2024-05-10T08:00:00-03:00");
  put(r, "encabezado.iddoc.tipocfe", 181);
  put(r, "encabezado.iddoc.serie", "R");
  put(r, "encabezado.iddoc.nro", 55);
  put(r, "encabezado.iddoc.fchemis", "2024-05-10");
  put(r, "encabezado.iddoc.tipotraslado", 1);
  fill_emisor(at(r, "encabezado.emisor"));
  put(r, "encabezado.receptor.rznsocrecep", "Dep\xF3sito Norte");
  put(r, "encabezado.receptor.dirrecep", "Ruta 5 km 30");
  put(r, "encabezado.receptor.ciudadrecep", "Canelones");
  put(r, "encabezado.totales.cantlindet", 1);
  // Delivery notes have an item class of their own, so fact_line() does not serve here. The line
  // carries a quantity and a unit but no price or amount.
  auto line = item("dgi_Item_Rem");
  put(*line, "nrolindet", 1);
  put(*line, "nomitem", "Pallets");
  put(*line, "cantidad", 12);
  put(*line, "unimed", "U");
  at(r, "detalle").list("items")->add(line);
  fill_cae(at(r, "caedata"));
  EXPECT_EQ(check(cfe->toXml(), "</CFE>", "CFEDGI.xsd"), "");
}

TEST(CfeDocuments, EWithholdingReceiptValidates) {
  REQUIRE_SCHEMAS();
  auto cfe = item("dgi_CFEDefType");
  vt::sdt::xsdt& g = at(*cfe, "eresg");
  put(g, "tmstfirma", "2024-05-10T08:00:00-03:00");
  put(g, "encabezado.iddoc.tipocfe", 182);
  put(g, "encabezado.iddoc.serie", "C");
  put(g, "encabezado.iddoc.nro", 9);
  put(g, "encabezado.iddoc.fchemis", "2024-05-10");
  fill_emisor(at(g, "encabezado.emisor"));
  put(g, "encabezado.receptor.tipodocrecep", 2);
  put(g, "encabezado.receptor.codpaisrecep", "UY");
  put(g, "encabezado.receptor.docrecep", "210000000011");
  put(g, "encabezado.totales.tpomoneda", "UYU");
  put(g, "encabezado.totales.mnttotretenido", 100);
  put(g, "encabezado.totales.cantlindet", 1);
  // Two classes are involved under the same collection name: this one holds the total per
  // withholding code in the header, while dgi_RetPerc_Resg below holds the detail of a line. The
  // figures agree: 10% of 1000 is 100 on the line, in the total per code and in mnttotretenido.
  auto tr = item("dgi_Totales_ResgRetencPercep");
  put(*tr, "codret", "2183114");
  put(*tr, "valretperc", 100);
  at(g, "encabezado.totales").list("retencperceps")->add(tr);
  auto line = item("dgi_Item_Resg");
  put(*line, "nrolindet", 1);
  auto rp = item("dgi_RetPerc_Resg");
  put(*rp, "codret", "2183114");
  put(*rp, "tasa", 10);
  put(*rp, "mntsujetoaret", 1000);
  put(*rp, "valretperc", 100);
  line->list("retencperceps")->add(rp);
  at(g, "detalle").list("items")->add(line);
  fill_cae(at(g, "caedata"));
  EXPECT_EQ(check(cfe->toXml(), "</CFE>", "CFEDGI.xsd"), "");
}

TEST(CfeDocuments, EnvelopeWithTwoCfesValidates) {
  REQUIRE_SCHEMAS();
  auto env = item("dgi_EnvioCFE");
  put(*env, "caratula.rutreceptor", "214844360018");
  put(*env, "caratula.rucemisor", "215555550018");
  put(*env, "caratula.idemisor", 1);
  // Equals the number of CFEs added to the envelope below.
  put(*env, "caratula.cantcfe", 2);
  put(*env, "caratula.fecha", "2024-05-10T10:21:00-03:00");
  put(*env, "caratula.x509certificate", "MIIBszCCAR2gAwIBAgIBADANBgkqhkiG9w0BAQUFADA=");
  env->list("cfes")->add(efact(1));
  // The name is changed on a clone to show that add() renames the very object it is given: after
  // the call, second itself answers "CFE" again.
  SdtRef second = efact(2)->clone();
  EXPECT_EQ(second->_xmlname, "CFE");
  second->_xmlname = "SomethingElse";
  env->list("cfes")->add(second);
  EXPECT_EQ(second->_xmlname, "CFE") << "items take the list's element name";
  vt::xml::XmlText doc = env->toXml();
  // The search for xmlns starts at the first CFE element, so the namespace declared earlier, on
  // the envelope, does not count.
  EXPECT_EQ(doc.latin1().find("xmlns", doc.latin1().find("<CFE")), std::string::npos)
      << "CFEs inside the envelope carry no namespace of their own";
  // The envelope contains two closing CFE tags, and with_signature() puts a signature before each,
  // so both invoices are signed.
  EXPECT_EQ(check(doc, "</CFE>", "EnvioCFE.xsd"), "");
}

TEST(CfeDocuments, EnvelopeBetweenCompaniesWithAddendumValidates) {
  REQUIRE_SCHEMAS();
  auto env = item("EnvioCFE_entreEmpresas");
  put(*env, "caratula.rutreceptor", "210000000011");
  put(*env, "caratula.rucemisor", "215555550018");
  put(*env, "caratula.idemisor", 3);
  put(*env, "caratula.cantcfe", 1);
  put(*env, "caratula.fecha", "2024-05-10T10:21:00-03:00");
  put(*env, "caratula.x509certificate", "MIIB");
  auto ca = item("CFE_Empresas");
  // The invoice made by efact(3) lives until the end of this statement, so its contents are copied
  // into the cfe member that ca already has.
  efact(3)->CopyTo(at(*ca, "cfe"));
  put(*ca, "adenda.observaciones",
      "Entregar de ma\xF1"
      "ana");
  env->list("cfe_adendas")->add(ca);
  EXPECT_EQ(check(env->toXml(), "</CFE>", "EnvioCFE_entreEmpresas.xsd"), "");
}

TEST(CfeDocuments, DailyReportValidates) {
  REQUIRE_SCHEMAS();
  auto rep = item("ReporteDefType");
  put(*rep, "caratula.rucemisor", "215555550018");
  put(*rep, "caratula.fecharesumen", "2024-05-10");
  put(*rep, "caratula.secenvio", 1);
  put(*rep, "caratula.tmstfirmaenv", "2024-05-11T01:00:00-03:00");
  // The sum of the documents reported below: two invoices, one credit note and one delivery note,
  // 2 + 1 + 1 = 4.
  put(*rep, "caratula.cantcomprobantes", 4);
  // Makes an amount item of the given class. The classes differ in the member that holds the
  // total, so has() is asked first; put() on a missing member would fail the test.
  auto amounts = [](const char* cls, double total) {
    auto m = item(cls);
    put(*m, "fecha", "2024-05-10");
    put(*m, "codsuc", 1);
    if (m->has("totmntexpyasim")) put(*m, "totmntexpyasim", total);
    if (m->has("totmnttotal")) put(*m, "totmnttotal", total);
    return m;
  };
  // Invoices.
  put(*rep, "rsmn_fac.tipocomp", 111);
  at(*rep, "rsmn_fac.rsmndata").list("montos")->add(amounts("Mnts_FyT_Item", 2563.22));
  put(*rep, "rsmn_fac.rsmndata.cantdocsutil", 2);
  put(*rep, "rsmn_fac.rsmndata.cantdocsemi", 2);
  // The used range goes from 1 to 2, both included, which makes the two documents given in
  // cantdocsutil.
  auto range = item("RDU_Item");
  put(*range, "serie", "A");
  put(*range, "nrodesde", 1);
  put(*range, "nrohasta", 2);
  at(*rep, "rsmn_fac.rsmndata").list("rngdocsutil")->add(range);
  // Credit notes of ticket sales for others' account, received by contingency:
  // the authority's element name, not a cut one.
  put(*rep, "rt_a_c_ncredito.tipocomp", 232);
  at(*rep, "rt_a_c_ncredito.rsmndata").list("montos")->add(amounts("Mnts_FyT_Item", 10));
  put(*rep, "rt_a_c_ncredito.rsmndata.cantcfcemi", 1);
  // Export delivery notes: their amount items are Mnts_Rem_Exp_Item.
  put(*rep, "rrem_exp.tipocomp", 124);
  at(*rep, "rrem_exp.rsmndata").list("montos")->add(amounts("Mnts_Rem_Exp_Item", 500));
  put(*rep, "rrem_exp.rsmndata.cantdocsutil", 1);
  vt::xml::XmlText doc = rep->toXml();
  const std::string& t = doc.latin1();
  EXPECT_NE(t.find("<Rsmn_Tck_CtaAj_Cont_Nota_Credito><TipoComp>232</TipoComp>"), std::string::npos);
  EXPECT_NE(t.find("<Montos><Mnts_Rem_Exp_Item>"), std::string::npos);
  // The test does not set this version; the object supplies it by itself.
  EXPECT_NE(t.find("<Caratula version=\"1.0\">"), std::string::npos);
  // The report is signed once as a whole, so the marker is the root's closing tag rather than that
  // of a CFE.
  EXPECT_EQ(check(doc, "</Reporte>", "ReporteDiarioCFE.xsd"), "");
}

TEST(CfeDocuments, AcknowledgementIsReadWithItsItems) {
  const std::string sample = std::string(VT_TEST_DATA) + "/ack_sobre_rechazado.xml";
  // Validating the sample is an extra that needs the schemas and xmllint. The reading checks after
  // this block need neither, which is why this test does not begin with REQUIRE_SCHEMAS.
  if (vt::testsupport::shared_present_or_fail(cfetest::schema_marker(), "the authority's schemas") &&
      cfetest::have_xmllint()) {
    std::ifstream in(sample, std::ios::binary);
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function named bytes.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(cfetest::validate(bytes, "ACKSobre.xsd"), "") << "the sample is a real acknowledgement";
  }
  auto ack = item("dgiACKSobredefType");
  // Asserted rather than expected, since the checks below mean nothing if the file was not read.
  ASSERT_EQ(ack->FromXml(sample), Value(true));
  EXPECT_EQ(ack->get("version").text(), "1.0");
  EXPECT_EQ(at(*ack, "caratula").get("rucreceptor").text(), "219999830019");
  EXPECT_EQ(at(*ack, "caratula").get("idrespuesta").number(), 4500123);
  EXPECT_EQ(at(*ack, "caratula").get("nomarch").text(), "Sob_215555550018_20240510_7.xml");
  EXPECT_EQ(at(*ack, "caratula").get("fechrecibido").text(), "2024-05-10T10:22:05-03:00");
  EXPECT_EQ(at(*ack, "caratula").get("cantidadcfe").number(), 2);
  EXPECT_EQ(at(*ack, "detalle").get("estado").text(), "BS");
  vt::sdt::sdtCollection* why = at(*ack, "detalle").list("motivosrechazos");
  // Stops the test before items 1 and 2 are fetched from a shorter collection. Items are counted
  // from 1.
  ASSERT_EQ(why->count(), 2);
  EXPECT_EQ(why->item_sdt(1)->class_name(), "dgiRechazoSobreType");
  EXPECT_EQ(why->item_sdt(1)->get("motivo").text(), "S03");
  EXPECT_EQ(why->item_sdt(2)->get("glosa").text(), "Certificado electr\xF3nico no es v\xE1lido");
  EXPECT_EQ(why->item_sdt(2)->get("detalle").text(), "Emisi\xF3n fuera de plazo");
  EXPECT_EQ(at(*ack, "detalle.paramconsulta").get("token").text(), "dG9rZW4tZGUtY29uc3VsdGE=");
  EXPECT_TRUE(ack->get("signature").text().find("SignatureValueSample") != std::string::npos)
      << "the signature's text lands in the signature member, never written back";
  EXPECT_EQ(ack->toString().find("Signature"), std::string::npos);
}

// Writes an invoice, reads it into a new object and compares the texts, so a member lost or
// changed on either way shows up as a difference.
TEST(CfeDocuments, ReadBackRestoresWhatWasWritten) {
  auto cfe = efact(99);
  std::string path = cfetest::temp_file("efact99.xml", cfe->toXml().utf8().bytes());
  auto back = item("dgi_CFEDefType");
  ASSERT_EQ(back->FromXml(path), Value(true));
  EXPECT_EQ(back->toXml(), cfe->toXml());
  EXPECT_EQ(at(*back, "efact.detalle").list("items")->count(), 2);
  // A document read without its version attributes is written back without them.
  std::string bare = cfe->toXml().utf8().bytes();
  // Marks the end of the XML declaration, which has a version="1.0" of its own. Searching from
  // here leaves the declaration intact.
  const std::size_t body = bare.find("?>");
  // Removes one attribute per turn; 14 is the length of the searched text with its leading blank.
  // Erasing happens behind body, so that position stays valid, and each search can start from it
  // again.
  for (std::size_t p = bare.find(" version=\"1.0\"", body); p != std::string::npos;
       p = bare.find(" version=\"1.0\"", body))
    bare.erase(p, 14);
  // Confirms that no version attribute with another value has survived, otherwise the comparison
  // below would not test what it claims.
  ASSERT_EQ(bare.find(" version=", body), std::string::npos);
  auto unversioned = item("dgi_CFEDefType");
  ASSERT_EQ(unversioned->FromXml(cfetest::temp_file("bare.xml", bare)), Value(true));
  EXPECT_EQ(unversioned->toXml().utf8().bytes(), bare);
  EXPECT_EQ(at(*back, "efact.encabezado.emisor").list("telefonos")->Item(1).text(), "2901 2345");
  EXPECT_EQ(at(*back, "efact.encabezado.receptor").get("dirrecep").text(),
            "Rambla Rep\xFA"
            "blica de M\xE9xico 1");
  auto wrong = item("dgiACKSobredefType");
  // The text is taken before the failed read, to compare with afterwards. read_file() returns a
  // code, which lets the test tell a document of another type from other failures.
  const vt::xml::XmlText before = wrong->toXml();
  EXPECT_EQ(wrong->read_file(path).code, vt::sdt::ReadCode::OtherType);
  EXPECT_EQ(wrong->toXml(), before) << "a document of another type changes nothing";
}

TEST(CfeDocuments, GenericTypesCarryTheirNamespace) {
  auto m = item("Messages");
  auto msg = item("MessagesMessage");
  put(*msg, "id", "E1");
  put(*msg, "description", "Sin conexi\xF3n");
  m->list("messages")->add(msg);
  EXPECT_EQ(m->toXml().latin1(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Messages xmlns=\"Qorvane\"><Message><Id>E1</Id>"
            "<Description>Sin conexi\xF3n</Description></Message></Messages>");
  auto data = item("WS_eFacturaData");
  // The value is itself markup, and it must come out as escaped text, not as nested elements: each
  // <, > and & becomes an entity.
  put(*data, "xmldata", "<a>&</a>");
  EXPECT_EQ(data->toXml().latin1(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Data "
            "xmlns=\"http://dgi.gub.uy\"><xmlData>&lt;a&gt;&amp;&lt;/a&gt;</xmlData></Data>");
}
