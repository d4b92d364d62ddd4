#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "common.h"
#include "tls_server.h"
#include "vt/einvoice/c14n.h"
#include "vt/einvoice/wsclient.h"
#include "vt/einvoice/xcrypto.h"
#include "vt/pki/codec.h"
#include "vt/pki/pki.h"

using namespace vt;
using namespace vt::testpki;

namespace {

const std::string kDgi = "http://dgi.gub.uy";

std::string soap_answer(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" +
         inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The reception service's answer: the acknowledgement document escaped
// inside xmlData, with an escaped ampersand and a non-ASCII letter in it.
const std::string kAck =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ACKSobre version=\"1.0\"><Detalle><Estado>AS</Estado>"
    "<Motivo>A&amp;B \xC3\xB1</Motivo></Detalle></ACKSobre>";

std::string escaped(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '&') o += "&amp;";
    else o.push_back(c);
  }
  return o;
}

class WebService : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    std::string why;
    ASSERT_TRUE(server_.start(dir_ + "/server.pem", dir_ + "/server.key", &why)) << why;
    server_.set_handler([](const TestServer::Request& r) {
      const std::string action = r.headers.count("soapaction") ? r.headers.at("soapaction") : "";
      if (action.find("EFACRECEPCION") != std::string::npos ||
          action.find("EFACCONSULTARESTADOENVIO") != std::string::npos) {
        return TestServer::Response{200, soap_answer("<WS_eFactura.Response xmlns=\"http://dgi.gub.uy\"><Dataout>"
                                                     "<xmlData>" +
                                                     escaped(kAck) +
                                                     "</xmlData></Dataout>"
                                                     "</WS_eFactura.Response>")};
      }
      if (action.find("EFACCONSULTARRUCEMISORES") != std::string::npos) {
        return TestServer::Response{200, soap_answer("<R xmlns=\"http://dgi.gub.uy\"><Rucemisoresmail><MAIL>"
                                                     "cfe@empresa.com.uy</MAIL><FECHA_INICIO>2019-11-01</FECHA_INICIO>"
                                                     "</Rucemisoresmail></R>")};
      }
      return TestServer::Response{200,
                                  soap_answer("<R xmlns=\"http://dgi.gub.uy\"><Ackconsultaestadocfe><Estado>AE"
                                              "</Estado><Detalle>Recibido \xC3\xB1</Detalle>"
                                              "</Ackconsultaestadocfe><Ackconsultaenvioscfe>1</Ackconsultaenvioscfe>"
                                              "<Ackconsultaenviosreporte>2</Ackconsultaenviosreporte>"
                                              "<Ackconsultacferecibidos>3</Ackconsultacferecibidos></R>")};
    });
    settings_for(server_.port());
    old_cwd_ = std::filesystem::current_path();
    work_ = scratch("cwd");
    std::filesystem::current_path(work_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    server_.stop();
    Session::TearDown();
  }
  void settings_for(int port) {
    Settings s;
    s.use_environment(false);
    const std::string p = std::to_string(port);
    s.set("einvoice.ca_file", dir_ + "/ca.pem");
    s.set("einvoice.connect_timeout", "5");
    s.set("einvoice.timeout", "10");
    s.set("einvoice.dgi.host", "127.0.0.1");
    s.set("einvoice.dgi.reception_port", p);
    s.set("einvoice.dgi.certification_port", p);
    s.set("einvoice.dgi.query_port", p);
    s.set("einvoice.dgi.default_url", "https://localhost:" + p + "/default/address");
    s.set("einvoice.rates.host", "localhost");
    s.set("einvoice.rates.port", p);
    s.set("einvoice.authority_cert", dir_ + "/dgiprueba.pem");
    set_settings(std::move(s));
  }
  // Verifies a signed envelope the way the tax authority does: the body by
  // its Id, with the certificate of the security token, whose chain the CA
  // must accept.
  bool envelope_verifies(const std::string& env, std::string* out) {
    auto token = einvoice::first_element_text(env, "o:BinarySecurityToken");
    if (!token) {
      *out = "no token";
      return false;
    }
    auto cert = pki::Certificate::from_text(*token);
    if (!cert) {
      *out = "bad token";
      return false;
    }
    const std::string pem = scratch("token") + "/token.pem";
    spit(pem, cert->pem());
    if (run({"openssl", "verify", "-CAfile", dir_ + "/ca.pem", pem}, out) != 0) return false;
    return xmlsec_verifies(
        env, {"--id-attr:Id", "http://schemas.xmlsoap.org/soap/envelope/:Body", "--pubkey-cert-pem", pem}, out);
  }

  TestServer server_;
  std::filesystem::path old_cwd_;
  std::string work_;
};

}  // namespace

TEST_F(WebService, SignedEnvelopeVerifiesWithTheTokenCertificate) {
  ASSERT_FALSE(open().empty());
  xCryptoUtils* c = _xcryptopub();
  struct Case {
    const char* keyword;
    std::string fragment;
    std::string from, to;  // one byte of the body changed
  };
  const std::string signed_doc = xCryptoSign(1, sample_cfe(101, "A", 1), "CFE", 1);
  ASSERT_FALSE(signed_doc.empty());
  const Case cases[] = {
      {"statcfe", "<dgi:TipoCFE>101</dgi:TipoCFE><dgi:Serie>\xD1</dgi:Serie><dgi:Nro>7</dgi:Nro>", "<dgi:Nro>7",
       "<dgi:Nro>8"},
      {"SOBRE", signed_doc, "&lt;Nro&gt;1&lt;", "&lt;Nro&gt;2&lt;"},
      {"reporte", "<Reporte>a & b</Reporte>", "a &amp; b", "a &amp; c"},
  };
  for (const Case& k : cases) {
    const std::string env = c->SignSoap(k.fragment, k.keyword);
    ASSERT_FALSE(env.empty()) << k.keyword;
    EXPECT_EQ(env.find('\r'), std::string::npos);
    EXPECT_NE(env.back(), '\n');
    EXPECT_EQ(env.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:dgi=\"http://dgi.gub.uy\" ", 0),
              0u);
    EXPECT_NE(env.find("\n<s:Body xmlns=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:dgi=\"http://dgi.gub.uy\" "
                       "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:u=\""),
              std::string::npos);
    std::string out;
    EXPECT_TRUE(envelope_verifies(env, &out)) << k.keyword << ": " << out;
    // One byte of the body changed: the signature no longer holds.
    std::string t = env;
    ASSERT_NE(t.find(k.from), std::string::npos) << k.keyword;
    t.replace(t.find(k.from), k.from.size(), k.to);
    EXPECT_FALSE(envelope_verifies(t, &out)) << k.keyword;
    EXPECT_NE(out.find("fail"), std::string::npos) << k.keyword << ": " << out;
  }
  // The reception payload travels escaped -- ampersands too -- and reads back
  // exactly as signed.
  const std::string env = c->SignSoap(signed_doc, "sobre");
  auto data = einvoice::first_element_text(env, "dgi:xmlData");
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(*data, signed_doc);
  EXPECT_NE(env.find("Canas  Hijos"), std::string::npos);
  EXPECT_NE(env.find("&amp;lt;A&amp;gt;"), std::string::npos) << "the document's own escapes are escaped again";
  // Unknown keywords and the one without a request form give nothing.
  EXPECT_EQ(c->SignSoap("<a/>", "nada"), "");
  EXPECT_EQ(c->SignSoap("<a/>", "resprep"), "");
}

TEST_F(WebService, CallsGoToTheirAddressWithTheirActionAndReturnTheAnswer) {
  ASSERT_FALSE(open().empty());
  const std::string doc = xCryptoSign(1, sample_cfe(101, "A", 1), "CFE", 1);
  struct Case {
    const char* keyword;
    const char* marker;  // file made in the working folder first
    const char* path;
    const char* action;
  };
  const Case cases[] = {
      {"sobre", nullptr, "/efactura/ws_efactura", "action/AWS_EFACTURA.EFACRECEPCIONSOBRE"},
      {"Reporte", nullptr, "/efactura/ws_efactura", "action/AWS_EFACTURA.EFACRECEPCIONREPORTE"},
      {"estado", "_dgiprueba.txt", "/default/address", "action/AWS_EFACTURA.EFACCONSULTARESTADOENVIO"},
      {"sobre", "_dgihomologacion.txt", "/efactura/ws_certificacion", "action/AWS_EFACTURA.EFACRECEPCIONSOBRE"},
      {"statcfe", nullptr, "/efactura/ws_consultas", "action/AWS_eFactura_Consultas.EFACCONSULTARESTADOCFE"},
      {"envios", nullptr, "/efactura/ws_consultas", "action/AWS_eFactura_Consultas.EFACCONSULTARENVIOSCFE"},
      {"statrep", nullptr, "/efactura/ws_consultas", "action/AWS_eFactura_Consultas.EFACCONSULTARENVIOSREPORTE"},
      {"diacfe", nullptr, "/efactura/ws_consultas", "action/AWS_eFactura_Consultas.EFACCONSULTARCFERECIBIDOS"},
      {"ruc", "_dgihomologacion.txt", "/efactura/ws_consultas",
       "action/AWS_eFactura_Consultas.EFACCONSULTARRUCEMISORES"},
  };
  std::size_t seen = 0;
  for (const Case& k : cases) {
    if (k.marker) spit(work_ + "/" + k.marker, "");
    const bool reception = std::string(k.path).find("consultas") == std::string::npos;
    const std::string answer = xcall(k.keyword, reception ? doc : std::string("<dgi:X>1</dgi:X>"));
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), ++seen) << k.keyword;
    EXPECT_EQ(reqs.back().path, k.path) << k.keyword;
    EXPECT_EQ(reqs.back().headers.at("soapaction"), "\"" + kDgi + k.action + "\"") << k.keyword;
    std::string out;
    EXPECT_TRUE(envelope_verifies(reqs.back().body, &out)) << k.keyword << ": " << out;
    if (reception) {
      EXPECT_EQ(answer, "<xmlData>" + kAck + "</xmlData>") << "unescaped once, as UTF-8";
    } else if (std::string(k.keyword) == "statcfe") {
      EXPECT_EQ(answer,
                "<Ackconsultaestadocfe><Estado>AE</Estado><Detalle>Recibido \xF1</Detalle>"
                "</Ackconsultaestadocfe>");
    }
    std::filesystem::remove(work_ + "/_dgiprueba.txt");
    std::filesystem::remove(work_ + "/_dgihomologacion.txt");
  }
  // With both markers, the certification address.
  spit(work_ + "/_dgiprueba.txt", "");
  spit(work_ + "/_dgihomologacion.txt", "");
  (void)xcall("sobre", doc);
  EXPECT_EQ(server_.requests().back().path, "/efactura/ws_certificacion");
}

TEST_F(WebService, NothingIsSentWithoutContextForUnknownActionsOrToUntrustedServers) {
  EXPECT_EQ(xcall("statcfe", "<dgi:X/>"), "") << "no context";
  ASSERT_FALSE(open().empty());
  EXPECT_EQ(xcall("borrar", "<dgi:X/>"), "");
  EXPECT_EQ(xcall("resprep", "<dgi:IdReceptor>1</dgi:IdReceptor>"), "");
  EXPECT_EQ(xRespRep("1"), "");
  EXPECT_EQ(log_count("unknown action 'borrar'"), 1);
  EXPECT_TRUE(server_.requests().empty());

  TestServer rogue;
  std::string why;
  ASSERT_TRUE(rogue.start(dir_ + "/rogue_server.pem", dir_ + "/rogue_server.key", &why)) << why;
  settings_for(rogue.port());
  EXPECT_EQ(xcall("statcfe", "<dgi:X/>"), "");
  EXPECT_EQ(xgetCot("2024-04-30", "219999830019"), -1) << "a failed exchange is -1, not a rate of 0";
  rogue.stop();
  EXPECT_TRUE(rogue.requests().empty());
  EXPECT_GE(rogue.dropped(), 1);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(WebService, ExpiredCertificateClosesTheContextBeforeAnyCall) {
  ASSERT_FALSE(open().empty());
  const std::time_t end = _xcryptopub()->notafter_utc;
  einvoice::set_clock([&] { return end + 1; });
  EXPECT_EQ(xStatCFE(101, "A", 1), "");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0],
            "Este Certificado caduc\xF3 en " + pki::Certificate::load_file(dir_ + "/empresa.pem")->not_after_text());
  EXPECT_EQ(_xcryptopub(), nullptr);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebService, QueryProceduresBuildTheirFragments) {
  ASSERT_FALSE(open().empty());
  EXPECT_EQ(xRutMail("A123"), "") << "a tax number must begin with a digit";
  EXPECT_TRUE(xRutFecha("  ").empty());
  EXPECT_TRUE(server_.requests().empty());

  EXPECT_EQ(xRutMail(" 219999830019 "), "cfe@empresa.com.uy");
  EXPECT_EQ(xRutFecha("219999830019"), Date::ymd(2019, 11, 1));
  EXPECT_EQ(xStatCFE(101, " \xD1 ", 12.7),
            "<Ackconsultaestadocfe><Estado>AE</Estado><Detalle>Recibido \xF1</Detalle>"
            "</Ackconsultaestadocfe>");
  EXPECT_EQ(xEnviosCFE(111, "B", 3), "<Ackconsultaenvioscfe>1</Ackconsultaenvioscfe>");
  EXPECT_EQ(xStatRep(" 2024-04-30 ", " 1 "), "<Ackconsultaenviosreporte>2</Ackconsultaenviosreporte>");
  EXPECT_EQ(xDiaCFE("219999830019", 101, "2024-04-01", "2024-04-30"),
            "<Ackconsultacferecibidos>3</Ackconsultacferecibidos>");
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 6u);
  const std::string wrap = "<dgi:WS_eFactura_Consultas.";
  const struct {
    std::size_t i;
    std::string fragment;
  } expect[] = {
      {0,
       "<dgi:Consultarucemisores><dgi:Filtro_eFacDocNro>219999830019</dgi:Filtro_eFacDocNro>"
       "<dgi:Filtro_eFacDenominacion></dgi:Filtro_eFacDenominacion><dgi:Filtro_eFacRUCEmisorAudFchHora>"
       "2013-05-20T15:18:58Z</dgi:Filtro_eFacRUCEmisorAudFchHora></dgi:Consultarucemisores>"},
      {2, "<dgi:Cfeid><dgi:TipoCFE>101</dgi:TipoCFE><dgi:Serie>\xC3\x91</dgi:Serie><dgi:Nro>12</dgi:Nro></dgi:Cfeid>"},
      {4,
       "<dgi:Consultaenviosreporte><dgi:FechaResumen>2024-04-30</dgi:FechaResumen><dgi:Secuencia>1"
       "</dgi:Secuencia><dgi:IdEmisor>0</dgi:IdEmisor></dgi:Consultaenviosreporte>"},
      {5,
       "<dgi:Consultacferecibidos><dgi:RUCEmisor>219999830019</dgi:RUCEmisor><dgi:TipoCFE>101</dgi:TipoCFE>"
       "<dgi:Serie></dgi:Serie><dgi:Nro>0</dgi:Nro><dgi:FechaDesde>2024-04-01</dgi:FechaDesde>"
       "<dgi:FechaHasta>2024-04-30</dgi:FechaHasta></dgi:Consultacferecibidos>"},
  };
  for (const auto& e : expect) {
    EXPECT_NE(reqs[e.i].body.find(e.fragment), std::string::npos) << e.i << ": " << reqs[e.i].body;
  }
  // The series "Ñ" went out as UTF-8 and the signature was made over those bytes.
  std::string out;
  EXPECT_TRUE(envelope_verifies(reqs[2].body, &out)) << out;
}

TEST_F(WebService, ExchangeRate) {
  server_.set_handler([](const TestServer::Request& r) {
    if (r.body.find("<cot:FechaDesde>2024-04-30</cot:FechaDesde><cot:FechaHasta>2024-04-30</cot:FechaHasta>") ==
        std::string::npos)
      return TestServer::Response{500, "bad request"};
    return TestServer::Response{
        200, soap_answer("<x><datoscotizaciones.dato><TCC>38.523</TCC></datoscotizaciones.dato></x>")};
  });
  EXPECT_DOUBLE_EQ(xgetCot("2024-04-30", "219999830019"), 38.523) << "no signing context needed";
  const auto r = server_.requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].path, "/wscotizaciones/servlet/awsbcucotizaciones");
  EXPECT_EQ(r[0].headers.at("soapaction"), "\"Cotizaaction/AWSBCUCOTIZACIONES.Execute\"");
  EXPECT_EQ(r[0].body.rfind("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "xmlns:cot=\"Cotiza\">\n<soapenv:Header/><soapenv:Body>",
                            0),
            0u);
  EXPECT_DOUBLE_EQ(xgetCot("2024-05-01", "219999830019"), 0) << "an answer without TCC";
  Settings s = settings();
  s.erase("einvoice.rates.host");
  set_settings(s);
  EXPECT_EQ(xgetCot("2024-04-30", ""), -1) << "no host configured";
  EXPECT_EQ(log_count("einvoice.rates.host is not set"), 1);
}

TEST_F(WebService, ProviderInboxByWorkingFolder) {
  TestServer plain;
  std::string why;
  ASSERT_TRUE(plain.start("", "", &why)) << why;
  plain.set_handler([](const TestServer::Request& r) {
    if (r.body.find("nocode") != std::string::npos) return TestServer::Response{200, "<r><Other>1</Other></r>"};
    return TestServer::Response{200, "<r><CodRta>0,5</CodRta></r>"};
  });
  Settings s = settings();
  s.set("einvoice.inbox.host_consolid", "127.0.0.1");
  s.set("einvoice.inbox.host", "nowhere.invalid");
  s.set("einvoice.inbox.port", std::to_string(plain.port()));
  s.set("einvoice.inbox.action", "http://provider.example/ICfeService/Invoke");
  set_settings(s);
  const std::string consolid = work_ + "/Consolidado";
  std::filesystem::create_directories(consolid);
  std::filesystem::current_path(consolid);
  EXPECT_DOUBLE_EQ(xEnvioUCFE("<env>\xF1</env>"), 0.5);
  EXPECT_EQ(xEnvioUCFE("<env>nocode</env>"), -1);
  auto r = plain.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, "/Inbox/CfeService.svc?singleWsdl");
  EXPECT_EQ(r[0].headers.at("soapaction"), "\"http://provider.example/ICfeService/Invoke\"");
  EXPECT_EQ(r[0].body, "<env>\xC3\xB1</env>");
  EXPECT_EQ(log_count("plain http"), 1);
  // Elsewhere the second host, which does not answer: -1.
  std::filesystem::current_path(work_);
  EXPECT_EQ(xEnvioUCFE("<env/>"), -1);
  EXPECT_EQ(plain.requests().size(), 2u);
}

TEST_F(WebService, FiscalDataEncryptedForTheAuthority) {
  const std::string el = "<Compl_Fiscal_Data><RUT>2</RUT><N>\xD1</N></Compl_Fiscal_Data>";  // 59 characters
  ASSERT_EQ(el.size(), 59u);
  const std::string before = "<CFE><eTck>", after = "<Other/></eTck></CFE>";
  const std::string doc = before + el + after;
  std::string keys[2];
  for (std::string& key_value : keys) {
    const std::string out = xtriple(doc);
    ASSERT_NE(out, doc) << ::testing::PrintToString(log_);
    EXPECT_EQ(out.substr(0, before.size()), before);
    EXPECT_EQ(out.substr(out.size() - after.size()), after) << "exactly the element is replaced";
    EXPECT_NE(out.find("<EncryptedData xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\" "
                       "Type=\"http://www.w3.org/2001/04/xmlenc#Element\">\n<EncryptionMethod "
                       "Algorithm=\"http://www.w3.org/2001/04/xmlenc#tripledes-cbc\"/>\n<KeyInfo "
                       "xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\">\n<EncryptedKey "
                       "Recipient=\"name:CERT_DGI_EFACTURA\">\n"),
              std::string::npos)
        << out;
    key_value = getValue(gettoken(gettoken(out, "EncryptedKey", 1), "CipherValue", 1));
    const std::string cipher = getValue(gettoken(out.substr(out.find("</EncryptedKey>")), "CipherValue", 1));
    const std::string d = scratch("triple");
    spit(d + "/key.bin", *pki::base64_decode(key_value));
    spit(d + "/data.bin", *pki::base64_decode(cipher));
    std::string ivkey, plain;
    ASSERT_EQ(run({"openssl", "pkeyutl", "-decrypt", "-inkey", dir_ + "/dgiprueba.key", "-in", d + "/key.bin"}, &ivkey),
              0);
    ASSERT_EQ(ivkey.size(), 32u);
    ASSERT_EQ(run({"openssl", "enc", "-d", "-des-ede3-cbc", "-nopad", "-K", pki::hex_encode(ivkey.substr(8)), "-iv",
                   pki::hex_encode(ivkey.substr(0, 8)), "-in", d + "/data.bin"},
                  &plain),
              0);
    EXPECT_EQ(plain, el + "     ") << "filled with blanks to a multiple of 8";
  }
  EXPECT_NE(keys[0], keys[1]) << "a fresh key for every call";

  EXPECT_EQ(xtriple("<CFE><eTck/></CFE>"), "<CFE><eTck/></CFE>");
  Settings s = settings();
  s.set("einvoice.authority_cert", dir_ + "/nada.pem");
  set_settings(s);
  EXPECT_EQ(xtriple(doc), doc) << "no authority certificate: unchanged";
  EXPECT_EQ(log_count("error: xtriple"), 1);
}

TEST(Addendum, FileNameIsCutAtTheExtension) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/data/cfe/ACEPTADS/doc.xml", "/data/cfe/docAD.xml"},
      {"/data/cfe/aceptads/2024/04/doc.xml", "/data/cfe/docAD.xml"},
      {"C:\\kel\\cfe\\Aceptads\\doc.xml", "C:\\kel\\cfe\\docAD.xml"},
      {"/data/cfe/recibidos/doc.xml", "/data/cfe/recibidos/docAD.xml"},
      {"/data/v1.2/doc.xml", "/data/v1.2/docAD.xml"},
      {"/data/v1.2/doc.tar.xml", "/data/v1.2/doc.tarAD.xml"},
      {"/data/v1.2/doc", "/data/v1.2/docAD.xml"},
      {"/data/ACEPTADSX/doc.xml", "/data/ACEPTADSX/docAD.xml"},
      {"doc.xml", "docAD.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(einvoice::addendum_path(c.in), c.out) << c.in;
}

TEST(Addendum, WritesTheCoverTheDocumentAndTheNotes) {
  const std::string d = scratch("adenda");
  std::filesystem::create_directories(d + "/cfe.2024/aceptads");
  const std::string cfe =
      "<CFE version=\"1.0\"><eFact><Nro>1</Nro><RznSoc>Ca\xC3\xB1"
      "as</RznSoc></eFact></CFE>";
  const std::string received =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EnvioCFE_entreEmpresas><Caratula><DocRecep> 214844360018 "
      "</DocRecep><RUCEmisor>219999830019</RUCEmisor><Idemisor> 7 </Idemisor><Fecha>2024-04-30T10:00:00-03:00</Fecha>"
      "<X509Certificate>MIIB</X509Certificate></Caratula>" +
      cfe + "</EnvioCFE_entreEmpresas>";
  spit(d + "/cfe.2024/aceptads/doc.xml", received);
  xAdenda(d + "/cfe.2024/aceptads/doc.xml", "Entrega \xF1 < 5 & pago", "Notas");
  const std::string out = slurp(d + "/cfe.2024/docAD.xml");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EnvioCFE_entreEmpresas version=\"1.0\" "
            "xmlns=\"http://cfe.dgi.gub.uy\">\n<Caratula version=\"1.0\">\n<RutReceptor>214844360018</RutReceptor>\n"
            "<RUCEmisor>219999830019</RUCEmisor>\n<Idemisor>7</Idemisor>\n<CantCFE>1</CantCFE>\n"
            "<Fecha>2024-04-30T10:00:00-03:00</Fecha>\n<X509Certificate>MIIB</X509Certificate>\n</Caratula>\n"
            "<CFE_Adenda>\n" +
                cfe +
                "\n<Adenda>\n<Observaciones>Entrega \xC3\xB1 &lt; 5 &amp; pago</Observaciones>\n<Notas>Notas</Notas>\n"
                "</Adenda>\n</CFE_Adenda>\n</EnvioCFE_entreEmpresas>");
  // The notes' "<" and "&" are escaped: the file is XML.
  auto obs = einvoice::first_element_text(out, "Observaciones");
  ASSERT_TRUE(obs) << obs.error().message;
  EXPECT_EQ(*obs, "Entrega \xC3\xB1 < 5 & pago");

  xAdenda(d + "/missing.xml", "x", "y");
  EXPECT_FALSE(std::filesystem::exists(d + "/missingAD.xml"));
}

TEST(Digest, FirstDigestValue) {
  EXPECT_EQ(xGetDigest("<a><DigestValue>abc=</DigestValue><DigestValue>x</DigestValue></a>"), "abc=");
  EXPECT_EQ(xGetDigest("<a/>"), "");
  EXPECT_EQ(xHayWS(), 1);
}
