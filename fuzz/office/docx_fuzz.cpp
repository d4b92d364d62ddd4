// A document's main part, fuzzed as text: packed into a .docx, opened by
// the Word component, read, replaced in, extended and saved; a document
// that was saved must open again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vt/office/qoword.h"
#include "vt/tempdir.h"
#include "vt/workbook/zip_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = vt::private_temp_dir().value();
  const std::string in = dir + "/fuzz.docx", out = dir + "/fuzz-out.docx";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
      "PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  if (vt::wb::write_new_zip(in, {{"[Content_Types].xml", types},
                                 {"_rels/.rels", rels},
                                 {"word/document.xml", std::string(reinterpret_cast<const char*>(data), size)}}) !=
      vt::wb::Status::Ok)
    return 0;
  vt::office::QoWord w;
  vt::Value h, text;
  if (w.OpenHost(in, h) != 0) return 0;
  const int doc = static_cast<int>(h.number());
  (void)w.Get(doc, text);
  (void)w.Replace(doc, "a", "\xE1<&>", 0, 0);
  (void)w.Replace(doc, "Total", "x", 1, 1);
  (void)w.Put(doc, "uno\r\ndos\tfin", 1);
  if (w.SaveAs(doc, out, "docx") == 0) {
    vt::office::QoWord again;
    vt::Value h2;
    if (again.OpenHost(out, h2) != 0) __builtin_trap();
  }
  ::unlink(out.c_str());
  return 0;
}
