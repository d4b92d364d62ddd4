// The work-cursor operations and the export description.
#include "helpers.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"

namespace xt {
namespace {

using namespace vt;
using namespace vt::xp;

class WorkCursor : public ExportTest {
 protected:
  void make(std::vector<std::vector<Value>> rows) {
    xbegin();
    ASSERT_TRUE(xnewatt("CLICOD", "N", 6, 0));
    ASSERT_TRUE(xnewatt("CODIGO", "C", 5));
    ASSERT_TRUE(xnewatt("SALDO", "N", 8, 2));
    ASSERT_TRUE(xend());
    ASSERT_TRUE(xAppendFrom(rows));
  }
};

TEST_F(WorkCursor, DescriptionValuesAndNumberFormats) {
  EXPECT_EQ(description(), nullptr);
  EXPECT_EQ(xheader("x").error().code, kErrNoDescription);
  xbegin("S", "c");
  ASSERT_NE(description(), nullptr);
  EXPECT_TRUE(description()->magic);
  EXPECT_EQ(description()->totals_place(), 'C');
  EXPECT_EQ(description()->cell_row, 0);
  ASSERT_TRUE(xnewatt("A", "n", 8, 0, "S", ""));
  ASSERT_TRUE(xnewatt("B", "N", 8, 3));
  ASSERT_TRUE(xnewatt("C", "N", 8));
  ASSERT_TRUE(xnewatt("D", "C", 8, 2));
  const auto& cols = description()->columns;
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[0].number_format, "#,##0");
  EXPECT_EQ(cols[1].number_format, "#,##0.000");
  EXPECT_EQ(cols[2].number_format, "0");  // decimals not given as a number
  EXPECT_EQ(cols[2].decimals, 0);
  EXPECT_EQ(cols[3].number_format, "");  // only for type N
  xbegin("", "Z");                       // recreated from scratch
  EXPECT_FALSE(description()->magic);
  EXPECT_EQ(description()->totals_place(), 0);
  EXPECT_TRUE(description()->columns.empty());
  ASSERT_TRUE(xend());  // no columns: no cursor
  EXPECT_FALSE(lt::session().used("micursor"));
}

TEST_F(WorkCursor, FieldLookupsAndValues) {
  make({{Value(7), Value("x1"), Value(10)}, {Value(3), Value("x2"), Value(20)}, {Value(5), Value("x3"), Value(30)}});
  EXPECT_EQ(findAtt("cod"), "CLICOD");  // the first in field order
  EXPECT_EQ(findAtt("DIGO"), "CODIGO");
  EXPECT_EQ(findAtt("nada"), "");
  EXPECT_TRUE(assertAtt("codigo", "C"));
  EXPECT_FALSE(assertAtt("CODIGO", "N"));  // right name, other type
  EXPECT_FALSE(assertAtt("COD", "N"));     // names compare exactly
  ASSERT_TRUE(xindexon("CLICOD"));
  EXPECT_EQ(xvalue("CLICOD").value(), Value(3.0));
  EXPECT_TRUE(xseek(Value(5)));
  EXPECT_EQ(xvalue("codigo").value(), Value("x3   "));
  EXPECT_FALSE(xseek(Value(4)));
  EXPECT_TRUE(xeof());
  ASSERT_TRUE(xindexon("CLICOD", 1));
  ASSERT_TRUE(xgoTop());
  EXPECT_EQ(xvalue("CLICOD").value(), Value(7.0));
  ASSERT_TRUE(xaddrepl("SALDO", Value(0.5)));
  ASSERT_TRUE(xaddrepl("CODIGO", Value("y")));
  EXPECT_EQ(xvalue("SALDO").value(), Value(10.5));
  EXPECT_EQ(xvalue("CODIGO").value(), Value("x1y  "));
  EXPECT_FALSE(xaddrepl("CODIGO", Value(1)));
  ASSERT_TRUE(xreplace("SALDO", Value(1)));
  EXPECT_EQ(xvalue("SALDO").value(), Value(1.0));
  EXPECT_FALSE(xvalue("NADA"));
  ASSERT_TRUE(xskip());
  ASSERT_TRUE(xskip());
  ASSERT_TRUE(xskip());
  EXPECT_TRUE(xeof());
  ASSERT_TRUE(xappe());
  EXPECT_FALSE(xeof());
  EXPECT_EQ(xvalue("CODIGO").value(), Value("     "));
}

TEST_F(WorkCursor, AppendFromChecksEveryRowFirst) {
  make({});
  auto bad = xAppendFrom({{Value(1), Value("ok")}, {Value(2), Value(3)}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(lt::session().cursor("micursor")->reccount(), 0);  // nothing appended
  ASSERT_TRUE(xAppendFrom({{Value(1)}, {Value(2), Value("b"), Value(2.5), Value("extra")}}));
  EXPECT_EQ(lt::session().cursor("micursor")->reccount(), 2);
  EXPECT_EQ(xvalue("SALDO").value(), Value(2.5));
}

TEST_F(WorkCursor, SelectionIsRestoredButBySelect) {
  auto other = lt::session().create("otra", {*lt::make_field("X", 'C', 1)});
  ASSERT_TRUE(other);
  const int area = (*other)->area();
  make({{Value(1), Value("a"), Value(1)}});
  EXPECT_EQ(lt::session().selected(), area);
  (void)xseek(Value(1));
  ASSERT_TRUE(xaddatt("NUEVO", "N", 5, 1));
  EXPECT_EQ(lt::session().cursor("micursor")->field_count(), 4);
  EXPECT_EQ(description()->columns.size(), 4u);
  EXPECT_EQ(xvalue("NUEVO").value(), Value(0.0));
  EXPECT_EQ(lt::session().selected(), area);
  const int mi = xSelect();
  EXPECT_EQ(lt::session().selected(), mi);
  EXPECT_NE(mi, area);
  ASSERT_TRUE(xuse());
  EXPECT_EQ(xSelect(), 0);
  EXPECT_EQ(description(), nullptr);
  ASSERT_TRUE(lt::session().close("otra"));
}

TEST_F(WorkCursor, FillingFromATableFile) {
  // A table with a deleted record.
  const std::string p = dir_ + "/clientes.dbf";
  {
    lt::Session s(lt::StorageKind::Memory);
    auto c = s.create("c", {*lt::make_field("COD", 'N', 4), *lt::make_field("NOM", 'C', 8)});
    ASSERT_TRUE(c);
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE((*c)->append({Value(i), Value("n" + std::to_string(i))}));
    ASSERT_TRUE((*c)->go(2));
    ASSERT_TRUE((*c)->delete_record());
    ASSERT_TRUE(lt::write_dbf(**c, p));
  }
  const bool hide = lt::session().hide_deleted();
  ASSERT_TRUE(xDBFtoCursor(dir_ + "/clientes"));
  lt::Cursor* mi = lt::session().cursor("micursor");
  ASSERT_NE(mi, nullptr);
  EXPECT_EQ(mi->reccount(), 4);  // the deleted one is left out
  EXPECT_EQ(lt::session().hide_deleted(), hide);
  EXPECT_FALSE(lt::session().used("mitablaorigen"));
  ASSERT_TRUE(xDBFtoCursor(p, "COD >= 3 .AND. NOM <> 'n5'"));
  EXPECT_EQ(lt::session().cursor("micursor")->reccount(), 2);
  ASSERT_TRUE(xDBFtoCursor(p, "", true));
  EXPECT_EQ(lt::session().cursor("micursor")->reccount(), 0);
  EXPECT_EQ(lt::session().cursor("micursor")->field_count(), 2);
  EXPECT_FALSE(xDBFtoCursor(dir_ + "/nada.dbf"));
  EXPECT_FALSE(xDBFtoCursor(p, "NOEXISTE > 1"));
  EXPECT_FALSE(xDBFtoCursor(p, "COD + 1"));  // not a condition
  // xuse with a table name opens it as the work cursor.
  ASSERT_TRUE(xuse(p));
  ASSERT_NE(lt::session().cursor("micursor"), nullptr);
  EXPECT_EQ(lt::session().cursor("micursor")->reccount(), 5);
}

}  // namespace
}  // namespace xt
