/*
 * Holds the CFE class catalogue against three references. The list of names below is compared with
 * the registered classes, the member table is followed row by row to the classes it speaks of, and
 * the generated files are compared with a fresh run of the generator. The last test picks single
 * members and classes and checks the XML names they carry. The tests share no state apart from the
 * two constant lists and can run in any order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "util.h"
#include "vt/cfe/catalogue.h"
#include "vt/latin1.h"
#include "vt/tempdir.h"

namespace {

// The catalogue as the ERP's programs name it.
const std::vector<std::string> kCatalogue = {
    "CFE_Empresas",
    "dgi_Adenda",
    "dgi_AgreementMethodType",
    "dgi_CAEDataType",
    "dgi_CanonicalizationMethodType",
    "dgi_CFEDefType",
    "dgi_CipherDataType",
    "dgi_CipherReferenceType",
    "dgi_Compl_Fiscal_DataType",
    "dgi_Compl_FiscalType",
    "dgi_DigestMethodType",
    "dgi_DSAKeyValueType",
    "dgi_DscRcgGlobal",
    "dgi_Emisor",
    "dgi_EncryptedDataType",
    "dgi_EncryptedKeyType",
    "dgi_EncryptedType",
    "dgi_EncryptionMethodType",
    "dgi_EncryptionPropertiesType",
    "dgi_EncryptionPropertyType",
    "dgi_EnvioCFE",
    "dgi_IdDoc_Boleta",
    "dgi_IdDoc_CompFisc",
    "dgi_IdDoc_Fact",
    "dgi_IdDoc_Fact_Exp",
    "dgi_IdDoc_Rem",
    "dgi_IdDoc_Rem_Exp",
    "dgi_IdDoc_Resg",
    "dgi_IdDoc_Tck",
    "dgi_InfoRespOriType",
    "dgi_Item_Det_Boleta",
    "dgi_Item_Det_Fact",
    "dgi_Item_Det_Fact_Exp",
    "dgi_Item_Rem",
    "dgi_Item_Rem_Exp",
    "dgi_Item_Resg",
    "dgi_KeyInfoType",
    "dgi_KeyValueType",
    "dgi_ManifestType",
    "dgi_MediosPago",
    "dgi_ObjectType",
    "dgi_ObsCFCType",
    "dgi_PGPDataType",
    "dgi_Receptor_Boleta",
    "dgi_Receptor_Fact",
    "dgi_Receptor_Fact_Exp",
    "dgi_Receptor_Rem",
    "dgi_Receptor_Rem_Exp",
    "dgi_Receptor_Resg",
    "dgi_Receptor_Tck",
    "dgi_RechazoCFE_DGIType",
    "dgi_RechazoCFE_PartesType",
    "dgi_RechazoRepType",
    "dgi_RechazoSobreType",
    "dgi_ReferenceList",
    "dgi_ReferenceType",
    "dgi_ReferenceType1",
    "dgi_Referencia",
    "dgi_RetPerc",
    "dgi_RetPerc_Resg",
    "dgi_RetrievalMethodType",
    "dgi_RSAKeyValueType",
    "dgi_SignatureMethodType",
    "dgi_SignaturePropertiesType",
    "dgi_SignaturePropertyType",
    "dgi_SignatureType",
    "dgi_SignatureValueType",
    "dgi_SignedInfoType",
    "dgi_SPKIDataType",
    "dgi_SubTotInfo",
    "dgi_Totales",
    "dgi_Totales_Boleta",
    "dgi_Totales_Fact_Exp",
    "dgi_Totales_Rem_Exp",
    "dgi_Totales_Resg",
    "dgi_TransformType",
    "dgi_X509DataType",
    "dgi_X509IssuerSerialType",
    "dgiACKCFEdefType",
    "dgiACKSobredefType",
    "dgiCanonicalizationMethodType",
    "dgiCompl_Fiscal_DataType",
    "dgiDigestMethodType",
    "dgiDSAKeyValueType",
    "dgiIdDoc_Boleta",
    "dgiInfoRespOriType",
    "dgiItem_Det_Boleta",
    "dgiKeyInfoType",
    "dgiKeyValueType",
    "dgiManifestType",
    "dgiMontos_Bol",
    "dgiObjectType",
    "dgiObsCFCType",
    "dgiParamConsultaType",
    "dgiPGPDataType",
    "dgiReceptor_Boleta",
    "dgiRechazoCFE_DGIType",
    "dgiRechazoCFE_PartesType",
    "dgiRechazoRepType",
    "dgiRechazoSobreType",
    "dgiReferenceType",
    "dgiRetPerc",
    "dgiRetrievalMethodType",
    "dgiRngDocsAnulados",
    "dgiRngDocsUtil",
    "dgiRSAKeyValueType",
    "dgiRsmnData_Bol_Cont",
    "dgiSignatureMethodType",
    "dgiSignaturePropertiesType",
    "dgiSignaturePropertyType",
    "dgiSignatureType",
    "dgiSignatureValueType",
    "dgiSignedInfoType",
    "dgiSPKIDataType",
    "dgiTotales_Boleta",
    "dgiTransformType",
    "dgiX509DataType",
    "dgiX509IssuerSerialType",
    "EnvioCFE_entreEmpresas",
    "LinkList",
    "LoginExternalAdditionalParameters",
    "Messages",
    "Mnts_FExp_Item",
    "Mnts_FyT_Item",
    "Mnts_Rem_Item",
    "Mnts_Res_Item",
    "RDU_Item",
    "ReporteDefType",
    "Rsmn",
    "Rsmn_Export",
    "Rsmn_Rem",
    "Rsmn_Resg",
    "RsmnBoleta",
    "SDT1",
    "WS_eFacturaData",
    "dgi_CFEDefTypeeTck",
    "eTckEncabezado",
    "eTckDetalle",
    "dgi_CFEDefTypeeFact",
    "eFactEncabezado",
    "eFactDetalle",
    "dgi_CFEDefTypeeFact_Exp",
    "eFact_ExpEncabezado",
    "eFact_ExpDetalle",
    "dgi_CFEDefTypeeRem",
    "eRemEncabezado",
    "EncabezadoTotales",
    "eRemDetalle",
    "dgi_CFEDefTypeeRem_Exp",
    "eRem_ExpEncabezado",
    "eRem_ExpDetalle",
    "dgi_CFEDefTypeeResg",
    "eResgEncabezado",
    "eResgDetalle",
    "dgi_CFEDefTypeeBoleta",
    "eBoletaEncabezado",
    "eBoletaDetalle",
    "dgi_DscRcgGlobalDRG_Item",
    "dgi_EnvioCFECaratula",
    "dgi_Item_Det_BoletaCodItem",
    "dgi_Item_Det_BoletaSubDescuento",
    "dgi_Item_Det_BoletaSubRecargo",
    "dgi_Item_Det_FactCodItem",
    "dgi_Item_Det_FactSubDescuento",
    "dgi_Item_Det_FactSubRecargo",
    "dgi_Item_Det_Fact_ExpCodItem",
    "dgi_Item_Det_Fact_ExpSubDescuento",
    "dgi_Item_Det_Fact_ExpSubRecargo",
    "dgi_Item_RemCodItem",
    "dgi_Item_Rem_ExpCodItem",
    "dgi_MediosPagoMedioPago",
    "dgi_ReferenciaReferencia",
    "dgi_SubTotInfoSTI_Item",
    "dgi_TotalesRetencPercep",
    "dgi_Totales_BoletaRetencPercep",
    "dgi_Totales_ResgRetencPercep",
    "dgiACKCFEdefTypeCaratula",
    "dgiACKCFEdefTypeACKCFE_Det",
    "dgiACKSobredefTypeCaratula",
    "dgiACKSobredefTypeDetalle",
    "dgiItem_Det_BoletaCodItem",
    "dgiItem_Det_BoletaSubDescuento",
    "dgiItem_Det_BoletaSubRecargo",
    "dgiMontos_BolMnts_Bol_Item",
    "dgiRngDocsAnuladosRDA_Item",
    "dgiRngDocsUtilRDU_Item",
    "dgiTotales_BoletaRetencPercep",
    "EnvioCFE_entreEmpresasCaratula",
    "LinkListLinkItem",
    "LoginExternalAdditionalParametersProperty",
    "MessagesMessage",
    "ReporteDefTypeCaratula",
    "RsmnRsmnData",
    "Rsmn_ExportRsmnData",
    "Rsmn_RemRsmnData",
    "Rsmn_ResgRsmnData",
    "RsmnBoletaRsmnData",
};
// Classes the authority's daily report needs beyond that list: the export
// delivery-note summary, whose amount items have their own element name.
const std::vector<std::string> kAdded = {"Rsmn_Rem_Exp", "Rsmn_Rem_ExpRsmnData", "Mnts_Rem_Exp_Item"};

// Binary mode keeps line ends as they are, as the byte comparison needs. A file that cannot be
// opened gives an empty string, so callers must check for that where it matters.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(CfeCatalogue, EveryClassCanBeCreatedByName) {
  // Guards the list above against a lost or doubled line, before it serves as the reference for
  // everything below.
  ASSERT_EQ(kCatalogue.size(), 197u);
  std::vector<std::string> expected = kCatalogue;
  // The added classes come last, so the full list has 197 + 3 = 200 names in this order.
  expected.insert(expected.end(), kAdded.begin(), kAdded.end());
  // Vectors are compared position by position, so a class that moved fails as well as one that is
  // missing.
  EXPECT_EQ(vt::cfe::class_list(), expected) << "the declaration order is kept";
  // The constant has to agree with the list, so a new class means that the names here change too.
  EXPECT_EQ(vt::cfe::cls::kClassCount, static_cast<int>(expected.size()));
  std::set<std::string> ids;
  for (const std::string& name : expected) {
    auto o = vt::cfe::make(name);
    // make() returns a result with an error message, which is shown on failure; create(), used
    // further down, gives a null pointer for an unknown name.
    ASSERT_TRUE(o.ok()) << name << ": " << o.error().message;
    EXPECT_EQ((*o)->class_name(), name);
    EXPECT_FALSE((*o)->_xmlname.empty()) << name;
    // insert() reports false in second when the id is already in the set, so two classes with one
    // id fail at the later of them.
    EXPECT_TRUE(ids.insert((*o)->_sdtid()).second) << name << ": id shared";
    // The preset version would make a new object count as filled. It is checked first and then
    // cleared, so that the emptiness test below holds for these classes too.
    if ((*o)->has("version")) {
      // The schemas fix the version attribute: it starts at that value.
      EXPECT_EQ((*o)->get("version").text(), "1.0") << name;
      (*o)->Clear();
    }
    EXPECT_TRUE((*o)->esNulo()) << name << " starts empty";
  }
  // The inner type of that kind is in the list as "dgi_CFEDefTypeeFact", the container's name
  // followed by its own. The short name must give a null pointer.
  EXPECT_EQ(vt::cfe::create("dgi_efact"), nullptr) << "not a class: inner types are named after their container";
}

// Goes the other way from the test above: it starts from the rows of the table and asks for the
// class, the member and the item class that each row names.
TEST(CfeCatalogue, EveryClassTheMemberTableNamesExists) {
  auto rows = vt::sdt::parse_member_table(vt::cfe::member_table_text(), "cfe");
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  // A table cut short would let the loop below pass with few rows or none, so a least size is
  // asked for first.
  ASSERT_GT(rows->size(), 800u);
  std::map<std::string, std::string> class_of_id;
  for (const std::string& name : vt::cfe::class_list()) {
    auto o = vt::cfe::create(name);
    ASSERT_TRUE(o);
    // The ids are collected from live objects, because the rows name their owner by id. This
    // relies on each id belonging to one class, which the first test checks; a shared id would
    // keep the later name.
    class_of_id[o->_sdtid()] = name;
  }
  for (const vt::sdt::MemberRow& r : *rows) {
    auto it = class_of_id.find(r.padre);
    // Stops the test at an unknown id, since the iterator is read on the next lines.
    ASSERT_NE(it, class_of_id.end()) << "row " << r.cols[0] << ": no class has id " << r.padre;
    // A row carries its owner twice, as an id and as a class name in column 1; both must lead to
    // the same class.
    EXPECT_EQ(it->second, r.cols[1]) << "row " << r.cols[0];
    const vt::sdt::ClassInfo* ci = vt::sdt::find_class(it->second);
    ASSERT_NE(ci, nullptr);
    // find() gives the position of the member, so 0 is a valid answer and a negative one means it
    // is absent.
    EXPECT_GE(ci->find(r.member), 0) << it->second << " lacks member " << r.member;
    // An empty item class is allowed, for members that hold plain values; a name that is given
    // must be that of a known class.
    if (!r.item_class().empty()) {
      EXPECT_NE(vt::sdt::find_class(r.item_class()), nullptr) << "row " << r.cols[0] << ": " << r.item_class();
    }
    if (r.is_list) {
      EXPECT_FALSE(r.item_name.empty()) << "row " << r.cols[0];
      std::string t = vt::alltrim(r.itemtype);
      // The items of a list are either objects of a named class or plain values of type "C" or
      // "N". The type is trimmed first, as the column may be padded with blanks.
      EXPECT_TRUE(!r.item_class().empty() || t == "C" || t == "N") << "row " << r.cols[0] << ": " << t;
    }
  }
}

// The committed table and declarations are the generator's output over the
// authority's schemas, byte for byte.
TEST(CfeCatalogue, GeneratedFilesMatchTheSchemas) {
  // The schemas are the generator's input, so this test depends on the shared marker being there.
  VT_REQUIRE_SHARED(cfetest::schema_marker());
  // Importing the XML module tests in one go that python3 runs and that it can read the schemas;
  // any other exit status skips the test.
  if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  auto tmp = vt::private_temp_dir();
  ASSERT_TRUE(tmp.ok());
  // The generator writes into a private folder, so the files in the source tree are only read and
  // never replaced by the test.
  const std::string out = *tmp + "/regen";
  const std::string src = VT_SOURCE_DIR;
  // The quotes keep a path with blanks as one argument for the shell.
  const std::string cmd =
      "python3 '" + src + "/tools/cfe/gen_catalogue.py' '" + cfetest::schema_dir() + "' '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const char* f :
       {"generated/sdtdata.tsv", "generated/sdtdata.inc", "generated/catalogue.inc", "include/vt/cfe/class_names.h"}) {
    std::string fresh = read_all(out + "/" + f);
    // An empty result means that the generator did not write the file. Without this check, two
    // unreadable files would compare as equal.
    ASSERT_FALSE(fresh.empty()) << f;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full; the message
    // names the file and the command to run.
    EXPECT_TRUE(fresh == read_all(src + "/src/cfe/" + f))
        << "src/cfe/" << f << " differs from the generator's output: run tools/cfe/gen_catalogue.py";
  }
  // Compares the table built into the library with the fresh one. The loop above looks only at
  // files on disk, so a library built from an older table would show up here.
  EXPECT_EQ(read_all(out + "/generated/sdtdata.tsv"), std::string(vt::cfe::member_table_text()));
}

// Spot checks for names that cannot be had from the member name by a simple rule, such as
// "ka___nonce" for the element "KA-Nonce" or "xobjects" for "Object".
TEST(CfeCatalogue, NamesAndShapesFollowTheSchemas) {
  // Lists come in two shapes: "telefonos" has "Telefono" as both its element and its item name,
  // while "transforms" has "Transforms" for the list and "Transform" for the item. Members that
  // are not lists have an empty item name.
  struct Case {
    const char* cls;
    const char* member;
    const char* element;  // column 13
    const char* item;     // column 12 for lists
    // True for "mnttotal" alone among these cases, next to "mntnetoivatasabasica" of the same
    // class, so the flag is shown to differ from member to member.
    bool write_empty;
  } cases[] = {
      {"dgi_Totales", "mntnetoivatasabasica", "MntNetoIVATasaBasica", "", false},
      {"dgi_Totales", "mnttotal", "MntTotal", "", true},
      {"dgi_Totales", "retencperceps", "RetencPercep", "RetencPercep", false},
      {"dgi_Item_Det_Fact", "coditems", "CodItem", "CodItem", false},
      {"dgi_Emisor", "telefonos", "Telefono", "Telefono", false},
      {"dgi_EnvioCFE", "cfes", "CFE", "CFE", false},
      {"dgi_MediosPago", "dgi_mediospago", "MedioPago", "MedioPago", false},
      {"dgi_ReferenceType", "transforms", "Transforms", "Transform", false},
      {"RsmnRsmnData", "montos", "Montos", "Mnts_FyT_Item", false},
      {"dgi_AgreementMethodType", "ka___nonce", "KA-Nonce", "", false},
      {"dgiSignatureType", "xobjects", "Object", "Object", false},
      {"ReporteDefType", "rt_a_c_ncredito", "Rsmn_Tck_CtaAj_Cont_Nota_Credito", "", false},
      {"ReporteDefType", "rf_a_c_ndebito", "Rsmn_Fac_CtaAj_Cont_Nota_Debito", "", false},
      {"ReporteDefType", "rrem_exp", "Rsmn_Rem_Exp", "", false},
      {"dgiACKCFEdefTypeACKCFE_Det", "motivosrechazocfs", "MotivosRechazoCF", "MotivosRechazoCF", false},
  };
  for (const auto& c : cases) {
    auto o = vt::cfe::create(c.cls);
    ASSERT_TRUE(o) << c.cls;
    const vt::sdt::MemberRow* row = nullptr;
    for (const auto& r : o->_tbl()) {
      // The whole table is walked; a member that is not found leaves row null, which the assertion
      // below catches before it is read.
      if (r.member == c.member) row = &r;
    }
    ASSERT_NE(row, nullptr) << c.cls << "." << c.member;
    EXPECT_EQ(row->element, c.element) << c.cls << "." << c.member;
    EXPECT_EQ(row->item_name, c.item) << c.cls << "." << c.member;
    EXPECT_EQ(row->write_empty, c.write_empty) << c.cls << "." << c.member;
  }
  auto wrapper = vt::cfe::create("dgi_Referencia");
  // Fixed ids for two classes: the id is what ties the rows of the member table to their class, so
  // a renumbering would show here.
  EXPECT_EQ(wrapper->_sdtid(), "I655");
  EXPECT_EQ(vt::cfe::create("dgiMontos_Bol")->_sdtid(), "I942");
  EXPECT_EQ(vt::cfe::create("dgi_CFEDefType")->_xmlname, "CFE");
  // The document type and the signature type live in different namespaces, and an inner type such
  // as "eFactEncabezado" has an empty one.
  EXPECT_EQ(vt::cfe::create("dgi_CFEDefType")->_xmlnspace, vt::cfe::NS_CFE);
  EXPECT_EQ(vt::cfe::create("dgi_SignatureType")->_xmlnspace, vt::cfe::NS_DSIG);
  EXPECT_EQ(vt::cfe::create("eFactEncabezado")->_xmlnspace, "");
  // The root name may differ from the class name, as here and for "CFE_Empresas" below, or be the
  // same, as for "EnvioCFE_entreEmpresas".
  EXPECT_EQ(vt::cfe::create("WS_eFacturaData")->_xmlname, "Data");
  EXPECT_TRUE(vt::cfe::create("WS_eFacturaData")->has("xmldata"));
  EXPECT_EQ(vt::cfe::create("EnvioCFE_entreEmpresas")->_xmlname, "EnvioCFE_entreEmpresas");
  EXPECT_EQ(vt::cfe::create("CFE_Empresas")->_xmlname, "CFE_Adenda");
}
