// xl/pivotCache/pivotCacheDefinitionN.xml and pivotCacheRecordsN.xml.
#include "parts.h"

namespace vt::wb::detail {

namespace {

void put_item(std::string& x, const CellValue& v) {
  switch (v.type) {
    case CellType::Empty: x += "<m/>"; break;
    case CellType::Number:
      x += "<n v=\"";
      put_number(x, v.number);
      x += "\"/>";
      break;
    case CellType::Text:
      x += "<s v=\"";
      put_text(x, v.text, true);
      x += "\"/>";
      break;
    case CellType::Boolean: x += v.boolean ? "<b v=\"1\"/>" : "<b v=\"0\"/>"; break;
    case CellType::Error:
      x += "<e v=\"";
      put_text(x, v.text, true);
      x += "\"/>";
      break;
  }
}

}  // namespace

std::string pivot_cache_definition_xml(const PivotCache& c, const std::string& records_rel, StyleTable& styles) {
  std::string x = kXmlDecl;
  x += "<pivotCacheDefinition xmlns=\"";
  x += kNsMain;
  x += "\" xmlns:r=\"";
  x += kNsRel;
  x += "\" r:id=\"" + records_rel +
       "\" refreshOnLoad=\"1\" refreshedBy=\"Veltrana\" refreshedDate=\"0\" createdVersion=\"3\" "
       "refreshedVersion=\"3\" minRefreshableVersion=\"3\" recordCount=\"" +
       std::to_string(c.record_count) + "\">";
  x += "<cacheSource type=\"worksheet\"><worksheetSource name=\"";
  put_text(x, c.source.name, true);
  x += "\" sheet=\"";
  put_text(x, c.source.sheet, true);
  x += "\"/></cacheSource>";
  x += "<cacheFields count=\"" + std::to_string(c.fields.size()) + "\">";
  for (const PivotCacheField& f : c.fields) {
    x += "<cacheField name=\"";
    put_text(x, f.name, true);
    x += "\" numFmtId=\"" + std::to_string(numfmt_id(f.number_format, styles.numfmts)) + "\"><sharedItems";
    int kinds = int(f.has_text) + int(f.has_number) + int(f.has_bool);
    bool semi = f.has_text || f.has_bool || (!f.has_number && f.has_blank);
    if (!semi) x += " containsSemiMixedTypes=\"0\"";
    if (!f.has_text) x += " containsString=\"0\"";
    if (f.has_blank) x += " containsBlank=\"1\"";
    if (kinds > 1) x += " containsMixedTypes=\"1\"";
    if (f.has_number) {
      x += " containsNumber=\"1\"";
      if (f.all_integer) x += " containsInteger=\"1\"";
      x += " minValue=\"";
      put_number(x, f.min);
      x += "\" maxValue=\"";
      put_number(x, f.max);
      x += '"';
    }
    x += " count=\"" + std::to_string(f.items.size()) + "\">";
    for (const CellValue& v : f.items) put_item(x, v);
    x += "</sharedItems></cacheField>";
  }
  x += "</cacheFields></pivotCacheDefinition>";
  return x;
}

Status pivot_cache_records(const PivotCache& c, SheetSpool& spool) {
  if (Status s = spool.open(); s != Status::Ok) return s;
  std::string x = kXmlDecl;
  x += "<pivotCacheRecords xmlns=\"";
  x += kNsMain;
  x += "\" xmlns:r=\"";
  x += kNsRel;
  x += "\" count=\"" + std::to_string(c.record_count) + "\">";
  const std::size_t nf = c.fields.size();
  for (std::size_t r = 0; r < c.record_count; ++r) {
    x += "<r>";
    for (std::size_t f = 0; f < nf; ++f) {
      x += "<x v=\"";
      x += std::to_string(c.records[r * nf + f]);
      x += "\"/>";
    }
    x += "</r>";
    if (x.size() > (1u << 16)) {
      if (Status s = spool.append(x); s != Status::Ok) return s;
      x.clear();
    }
  }
  x += "</pivotCacheRecords>";
  if (Status s = spool.append(x); s != Status::Ok) return s;
  return spool.finish();
}

}  // namespace vt::wb::detail
