// Documents as the ERP's programs make them -- filled in the structured
// types of the catalogue and written by their serializer -- encrypted,
// signed and checked by xmlsec1.
#include <gtest/gtest.h>

#include <string>

#include "common.h"
#include "vt/cfe/catalogue.h"
#include "vt/einvoice/qr.h"
#include "vt/einvoice/wsclient.h"
#include "vt/sdt/xsdt.h"

using namespace vt;
using namespace vt::testpki;

namespace {

sdt::xsdt& at(sdt::xsdt& o, const std::string& path) {
  sdt::xsdt* cur = &o;
  std::size_t start = 0;
  while (cur && start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    cur = cur->obj(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  EXPECT_NE(cur, nullptr) << path;
  return cur ? *cur : o;
}

void put(sdt::xsdt& o, const std::string& path, Value v) {
  const std::size_t dot = path.rfind('.');
  sdt::xsdt& owner = dot == std::string::npos ? o : at(o, path.substr(0, dot));
  EXPECT_TRUE(owner.set(dot == std::string::npos ? path : path.substr(dot + 1), std::move(v))) << path;
}

sdt::SdtRef eticket(int number) {
  auto cfe = cfe::create("dgi_CFEDefType");
  EXPECT_TRUE(cfe);
  sdt::xsdt& k = at(*cfe, "etck");
  put(k, "tmstfirma", "2024-05-10T10:20:30-03:00");
  put(k, "encabezado.iddoc.tipocfe", 101);
  put(k, "encabezado.iddoc.serie", "B");
  put(k, "encabezado.iddoc.nro", number);
  put(k, "encabezado.iddoc.fchemis", "2024-05-10");
  put(k, "encabezado.iddoc.fmapago", 1);
  put(k, "encabezado.emisor.rucemisor", "219999830019");
  put(k, "encabezado.emisor.rznsoc",
      "Comercial Ca\xF1"
      "ada & Hijos S.A.");
  put(k, "encabezado.emisor.domfiscal", "Av. 18 de Julio 1234");
  put(k, "encabezado.totales.tpomoneda", "UYU");
  put(k, "encabezado.totales.mnttotal", 150.5);
  put(k, "encabezado.totales.cantlindet", 1);
  put(k, "encabezado.totales.mntpagar", 150.5);
  auto line = cfe::create("dgi_Item_Det_Fact");
  put(*line, "nrolindet", 1);
  put(*line, "indfact", 3);
  put(*line, "nomitem", "Tornillo <niquelado> \xD1");
  put(*line, "cantidad", 1);
  put(*line, "preciounitario", 150.5);
  put(*line, "montoitem", 150.5);
  at(k, "detalle").list("items")->add(line);
  put(k, "compl_fiscal.compl_fiscal_data.rucemisor", "219999830019");
  put(k, "compl_fiscal.compl_fiscal_data.tipodocmdte", 3);
  put(k, "compl_fiscal.compl_fiscal_data.pais", "UY");
  put(k, "compl_fiscal.compl_fiscal_data.docmdte", "12345678");
  put(k, "compl_fiscal.compl_fiscal_data.nombremdte", "Jos\xE9 P\xE9rez");
  return cfe;
}

}  // namespace

using CatalogueDocuments = Session;

TEST_F(CatalogueDocuments, EncryptedAndSignedTicketVerifies) {
  Settings s;
  s.use_environment(false);
  s.set("einvoice.authority_cert", dir_ + "/dgiprueba.pem");
  set_settings(std::move(s));
  ASSERT_FALSE(open().empty());
  const std::string written = eticket(7)->toXml().latin1();
  ASSERT_NE(written.find("<Compl_Fiscal_Data>"), std::string::npos) << written;
  const std::string encrypted = xtriple(written);
  ASSERT_EQ(encrypted.find("<Compl_Fiscal_Data>"), std::string::npos) << ::testing::PrintToString(log_);
  const std::string signed_doc = xCryptoSign(1, encrypted, "CFE", 1);
  ASSERT_FALSE(signed_doc.empty()) << ::testing::PrintToString(log_);
  std::string out;
  EXPECT_TRUE(xmlsec_verifies(signed_doc, {}, &out)) << out << "\n" << signed_doc.substr(0, 400);
  EXPECT_NE(signed_doc.find("Comercial Canada  Hijos S.A."), std::string::npos);
  EXPECT_NE(signed_doc.find("Tornillo &lt;niquelado&gt; N"), std::string::npos);
  // The digest the printed form shows is the one of this signature.
  EXPECT_EQ(xGetHash(signed_doc, 101, "B", 7), xGetDigest(signed_doc));
  EXPECT_FALSE(xGetDigest(signed_doc).empty());
}
