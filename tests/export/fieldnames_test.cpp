#include "vt/export/fieldnames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::xp {
namespace {

TEST(FieldNames, FromCaptions) {
  struct Row {
    const char* caption;
    const char* name;
  } rows[] = {
      {"1er total", "X1ER_TOTAL"},
      {"Fecha de emisi\xF3n", "FECHA_DE_EMISI_N"},
      {"  C\xF3"
       "digo  ",
       "C_DIGO"},
      {"", "X"},
      {"   ", "X"},
      {"_id", "X_ID"},
      {"Nro. doc", "NRO__DOC"},
      {"a", "A"},
      {"\xE1rbol", "X_RBOL"},  // an accented first letter is no letter A-Z
  };
  for (const Row& r : rows) EXPECT_EQ(xvalatt(r.caption), r.name) << r.caption;
}

// Names cut to the longest allowed, then made unique in the characters they
// may have; a caption can give the name another one got as its second.
TEST(FieldNames, CutAndMadeUnique) {
  struct Case {
    std::size_t max;
    std::vector<std::string> captions, names;
  } cases[] = {
      {10,
       {"Importe total", "Importe total 2", "Importe total 3", "Nota", "nota", "Nota_2"},
       {"IMPORTE_TO", "IMPORTE__2", "IMPORTE__3", "NOTA", "NOTA_2", "NOTA_2_2"}},
      {10,
       std::vector<std::string>(12, "Descripcion larga"),
       {"DESCRIPCIO", "DESCRIPC_2", "DESCRIPC_3", "DESCRIPC_4", "DESCRIPC_5", "DESCRIPC_6", "DESCRIPC_7", "DESCRIPC_8",
        "DESCRIPC_9", "DESCRIP_10", "DESCRIP_11", "DESCRIP_12"}},
      {kMaxFieldName, {"a", "A", std::string(200, 'b')}, {"A", "A_2", std::string(kMaxFieldName, 'B')}},
      {kMaxFieldName,
       {std::string(200, 'c'), std::string(130, 'c')},
       {std::string(kMaxFieldName, 'C'), std::string(kMaxFieldName - 2, 'C') + "_2"}},
  };
  for (const Case& c : cases) {
    FieldNames names(c.max);
    std::vector<std::string> got;
    for (const std::string& caption : c.captions) got.push_back(names.make(caption));
    EXPECT_EQ(got, c.names);
  }
}

}  // namespace
}  // namespace vt::xp
