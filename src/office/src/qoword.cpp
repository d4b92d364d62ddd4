/*
 * Keeps a table of open documents by handle and edits each one as a .docx, whatever format the
 * user's file has. A file in another format is converted to a private .docx on opening and
 * converted back on saving; the user's file is written by Save or SaveAs. Operations other than
 * GetDocument end in ok() or fail(), so Error and last_error_ describe the latest of them.
 * Printing, and showing a changed document, work on private copies.
 */
#include "vt/office/qoword.h"

#include <unistd.h>

#include <fstream>

#include "common.h"
#include "docx.h"
#include "vt/export/export.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/office/converter.h"
#include "vt/office/errors.h"
#include "vt/tempdir.h"
#include "vt/workbook/package_editor.h"
#include "vt/workbook/zip_parts.h"

namespace vt::office {

using namespace detail;

namespace {

// Carries the path as it was when GetDocument was called; a later SaveAs does not change it.
class DocumentRef : public Object {
 public:
  explicit DocumentRef(std::string p) : path(std::move(p)) {}
  std::string class_name() const override { return "Document"; }
  std::string path;
};

// Creates the file and closes its descriptor at once, since callers need only the name. The file
// exists from then on, and they write over it.
Result<std::string> private_name(const std::string& ext) {
  auto t = create_temp_file("qoword-", ext);
  if (!t) return Error{kErrWorkbook, t.error().message};
  ::close(t->fd);
  return t->path;
}

// The converter's filter that writes a format.
std::string filter_of(const std::string& type) {
  // The part before the colon is the file type and the rest the converter's filter name. The type
  // must be in lower case. "docx" and "txt" give "" like an unknown type, so callers must deal
  // with those two themselves.
  if (type == "doc") return "doc:MS Word 97";
  if (type == "rtf") return "rtf:Rich Text Format";
  if (type == "odt") return "odt:writer8";
  if (type == "pdf") return "pdf:writer_pdf_Export";
  if (type == "html" || type == "htm") return "html:HTML (StarWriter)";
  return {};
}

// The format a file is in, by its content (a .docx, another zip such as an
// .odt, a compound .doc, RTF), or "" for what is not a document.
std::string format_of(const std::string& path) {
  // Going by content means a misnamed file still works: RTF text in a file called letter.doc gives
  // "rtf", and Save then writes RTF back.
  switch (wb::sniff_file(path)) {
    case wb::FileKind::Zip: {
      std::string ct;
      bool found = false;
      (void)wb::read_zip_part(path, "[Content_Types].xml", ct, &found);
      if (found && ct.find("wordprocessingml.document") != std::string::npos) return "docx";
      std::string mime;
      (void)wb::read_zip_part(path, "mimetype", mime, &found);
      if (found && mime.find("opendocument.text") != std::string::npos) return "odt";
      // A zip that is neither kind, such as a workbook, is no document.
      return {};
    }
    case wb::FileKind::Compound: return "doc";
    case wb::FileKind::Other: {
      std::ifstream f(path, std::ios::binary);
      // Zero-filled, so a file shorter than five bytes simply compares unequal.
      char head[5] = {};
      f.read(head, 5);
      if (std::string(head, 5) == "{\\rtf") return "rtf";
      return {};
    }
    case wb::FileKind::Missing: return {};
  }
  return {};
}

}  // namespace

struct QoWord::Doc {
  std::string target;  // the user's file (absolute)
  std::string format;  // docx, doc, rtf, odt
  std::string work;    // the .docx being edited (the target for a .docx)
  // True until Save or SaveAs has written the target; Show then uses a private copy, as the target
  // may not exist yet.
  bool is_new = false;
  // ReadOnly as it stood when the document was opened.
  bool read_only = false;
  Docx d;
};

// Constructor and destructor are defined here because docs_ owns Doc objects, and Doc is a
// complete type only in this file.
QoWord::QoWord() = default;
QoWord::~QoWord() = default;

// Ends a successful operation and wipes the error of the one before.
int QoWord::ok() {
  Error = 0;
  last_error_.clear();
  return 0;
}

// Records the failure before showing it and returns the code, so callers can write "return
// fail(...)". The box appears only when DisplayMessages is exactly 1.
int QoWord::fail(int code, const std::string& text) {
  Error = code;
  last_error_ = text;
  log::warn("QoWord: " + text);
  if (DisplayMessages == 1) plain_box(text, "KEL", ui::Icon::Stop);
  return code;
}

// The table keeps ownership; the pointer is good until that handle is closed. An unknown handle
// gives null.
QoWord::Doc* QoWord::doc(int h) {
  auto it = docs_.find(h);
  return it == docs_.end() ? nullptr : it->second.get();
}

int QoWord::OpenHost(const std::string& file, Value& handle) {
  const std::string name = alltrim(file);
  if (name.empty()) return fail(kErrArgument, "OpenHost: no file named");
  auto d = std::make_unique<Doc>();
  d->target = absolute(name);
  d->read_only = ReadOnly == 1;
  if (!file_exists(d->target)) {
    d->is_new = true;
    const std::string ext = extension(d->target);
    // A new document keeps the extension's format only if it can be both written and reopened:
    // "odt" stays "odt", while "pdf" or an unknown extension becomes "docx".
    d->format = filter_of(ext).empty() || ext == "pdf" || ext == "html" || ext == "htm" ? "docx" : ext;
    auto work = private_name(".docx");
    if (!work) return fail(work.error().code, work.error().message);
    d->work = *work;
    const std::string tpl = alltrim(Template).empty() ? "" : absolute(alltrim(Template));
    if (!tpl.empty()) {
      const std::string tf = format_of(tpl);
      if (tf.empty()) return fail(kErrFormat, "Template " + tpl + " is not a document");
      Outcome o;
      if (tf == "docx") {
        // With no parts to change, this is a plain copy of the template, which itself stays
        // untouched.
        if (!wb::ok(wb::write_patched_zip(tpl, d->work, {}, {})))
          o = vt::Error{kErrWorkbook, "Template " + tpl + " cannot be copied"};
      } else {
        o = convert_document(tpl, "docx:MS Word 2007 XML", d->work);
      }
      if (!o) return fail(o.error().code, o.error().message);
    } else if (auto o = Docx::create_empty(d->work); !o) {
      return fail(o.error().code, o.error().message);
    }
  } else {
    d->format = format_of(d->target);
    if (d->format.empty()) return fail(kErrFormat, "File " + d->target + " is not a document");
    if (d->format == "docx") {
      // A .docx is opened in place, without a private copy.
      d->work = d->target;
    } else {
      auto work = private_name(".docx");
      if (!work) return fail(work.error().code, work.error().message);
      d->work = *work;
      if (auto o = convert_document(d->target, "docx:MS Word 2007 XML", d->work); !o)
        return fail(o.error().code, "Document " + d->target + " could not be opened: " + o.error().message);
    }
  }
  if (auto o = d->d.open(d->work); !o) return fail(o.error().code, o.error().message);
  // The number is drawn only after everything has succeeded. It is never reused within this
  // object, so a closed handle cannot come to mean another document.
  const int h = next_++;
  docs_[h] = std::move(d);
  handle = Value(h);
  return ok();
}

// Drops the document without saving it; call Save first to keep changes.
int QoWord::Close(int h) {
  if (!docs_.erase(h)) return fail(kErrHandle, "no document " + std::to_string(h));
  return ok();
}

int QoWord::Show(int h) {
  Doc* d = doc(h);
  if (!d) return fail(kErrHandle, "no document " + std::to_string(h));
  std::string shown = d->target;
  // The user's file is shown directly only if it is a .docx that already matches the edited text.
  // Otherwise the current state goes to a private .docx, so viewing never writes to the target.
  if (d->d.modified() || d->is_new || d->format != "docx") {
    auto copy = private_name(".docx");
    if (!copy) return fail(copy.error().code, copy.error().message);
    if (auto o = d->d.save_as(*copy); !o) return fail(o.error().code, o.error().message);
    d->work = *copy;
    shown = *copy;
  }
  auto v = xp::open_in_viewer(shown);
  if (!v) return fail(kErrViewer, v.error().message);
  return ok();
}

int QoWord::Hide(int h) {
  if (!doc(h)) return fail(kErrHandle, "no document " + std::to_string(h));
  return ok();
}

int QoWord::Save(int h) {
  Doc* d = doc(h);
  if (!d) return fail(kErrHandle, "no document " + std::to_string(h));
  // Either flag blocks saving: setting ReadOnly now stops documents opened earlier, and clearing
  // it does not release one opened while it was set.
  if (ReadOnly == 1 || d->read_only) return fail(kErrReadOnly, "Document " + d->target + " is read-only");
  if (d->format == "docx") {
    if (auto o = d->d.save_as(d->target); !o) return fail(o.error().code, o.error().message);
  } else {
    if (d->d.path() == d->target) {  // never write the .docx over the user's file of another format
      auto work = private_name(".docx");
      if (!work) return fail(work.error().code, work.error().message);
      d->work = *work;
    }
    if (auto o = d->d.save_as(d->work); !o) return fail(o.error().code, o.error().message);
    if (auto o = convert_document(d->work, filter_of(d->format), d->target); !o)
      return fail(o.error().code, "Document " + d->target + " could not be saved: " + o.error().message);
  }
  d->is_new = false;
  return ok();
}

// A bad handle is reported first; a good one always ends in kErrNotSupported.
int QoWord::SpellCheck(int h) {
  if (!doc(h)) return fail(kErrHandle, "no document " + std::to_string(h));
  return fail(kErrNotSupported, "SpellCheck: there is no spelling check (not supported)");
}

int QoWord::Put(int h, const std::string& text, int append) {
  Doc* d = doc(h);
  if (!d) return fail(kErrHandle, "no document " + std::to_string(h));
  d->d.put(text, append != 0);
  return ok();
}

int QoWord::Get(int h, Value& text) {
  Doc* d = doc(h);
  if (!d) return fail(kErrHandle, "no document " + std::to_string(h));
  text = Value(d->d.text());
  return ok();
}

// Saves the current state to a private .docx, turns that into a PDF, and views or prints it. A
// preview of 1 opens the viewer instead of printing; any other value prints.
int QoWord::PrintOut(int h, int preview, int background) {
  (void)background;
  Doc* d = doc(h);
  if (!d) return fail(kErrHandle, "no document " + std::to_string(h));
  auto copy = private_name(".docx");
  auto pdf = private_name(".pdf");
  if (!copy || !pdf) return fail(kErrConverter, "no private file for printing");
  if (auto o = d->d.save_as(*copy); !o) return fail(o.error().code, o.error().message);
  d->work = *copy;
  if (auto o = convert_document(*copy, "pdf:writer_pdf_Export", *pdf); !o)
    return fail(o.error().code, o.error().message);
  if (preview == 1) {
    auto v = xp::open_in_viewer(*pdf);
    if (!v) return fail(kErrViewer, v.error().message);
    return ok();
  }
  if (auto o = print_file(*pdf); !o) return fail(o.error().code, o.error().message);
  return ok();
}

int QoWord::Replace(int h, const std::string& old_text, const std::string& new_text, int match_case, int whole_word) {
  Doc* d = doc(h);
  if (!d) return fail(kErrHandle, "no document " + std::to_string(h));
  // The result of the replacing is left in this member; the return code is 0 whatever it is.
  replaced = d->d.replace(old_text, new_text, match_case != 0, whole_word != 0);
  return ok();
}

int QoWord::SaveAs(int h, const std::string& file, const std::string& type_in, int dos_text, int line_breaks) {
  (void)line_breaks;
  Doc* d = doc(h);
  if (!d) return fail(kErrHandle, "no document " + std::to_string(h));
  const std::string target = absolute(alltrim(file));
  // An empty type means "doc". Case and outer blanks do not matter, so " RTF " selects rtf.
  const std::string type = lower(alltrim(type_in.empty() ? std::string("doc") : type_in));
  if (alltrim(file).empty()) return fail(kErrArgument, "SaveAs: no file named");
  if (type == "docx") {
    if (auto o = d->d.save_as(target); !o) return fail(o.error().code, o.error().message);
    // The handle now belongs to the new file, and a later Save writes there.
    d->target = d->work = target;
    d->format = "docx";
    d->is_new = false;
    return ok();
  }
  if (type == "txt" && dos_text != 1) {
    // Latin-1 text with CR LF line ends, written beside the target first.
    const std::string tmp = target + ".vtpart";
    {
      // The inner block closes the stream before the rename, so the buffered text is in the file
      // by then.
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      const std::string t = d->d.text() + "\r\n";
      o.write(t.data(), std::streamsize(t.size()));
      if (!o) {
        ::unlink(tmp.c_str());
        return fail(kErrWorkbook, "The text could not be written to " + target);
      }
    }
    // The temporary file is in the target's own folder, so the rename replaces an old target in
    // one step.
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
      ::unlink(tmp.c_str());
      return fail(kErrWorkbook, "The text could not be written to " + target);
    }
    return ok();
  }
  // Text gets here only with dos_text 1 and is converted to code page 850 instead of Latin-1.
  const std::string filter = type == "txt" ? "txt:Text (encoded):IBM_850,CRLF" : filter_of(type);
  if (filter.empty()) return fail(kErrFormat, "SaveAs: unknown document type \"" + type_in + "\"");
  auto copy = private_name(".docx");
  if (!copy) return fail(copy.error().code, copy.error().message);
  if (auto o = d->d.save_as(*copy); !o) return fail(o.error().code, o.error().message);
  d->work = *copy;
  if (auto o = convert_document(*copy, filter, target); !o) return fail(o.error().code, o.error().message);
  // Only formats that Save can write back take over the handle. After opening a.docx, SaveAs to
  // b.rtf makes Save write b.rtf, but after SaveAs to b.pdf it still writes a.docx.
  if (type == "doc" || type == "rtf" || type == "odt") {
    d->target = target;
    d->format = type;
    d->is_new = false;
  }
  return ok();
}

int QoWord::RunMacro(int h, const std::string& name, const std::vector<Value>& args) {
  (void)args;
  if (!doc(h)) return fail(kErrHandle, "no document " + std::to_string(h));
  // Cleared so that qoWMacroReturnValue cannot hand out an old result.
  MacroReturnValue = Value();
  return fail(kErrNotSupported, "RunMacro " + name + ": macros are not run (not supported)");
}

// An unknown handle gives null and leaves Error as it was.
ObjectRef QoWord::GetDocument(int h) {
  Doc* d = doc(h);
  if (!d) return nullptr;
  return std::make_shared<DocumentRef>(d->target);
}

}  // namespace vt::office
