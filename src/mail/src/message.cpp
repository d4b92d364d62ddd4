// Building and reading messages with GMime.
#include "vt/mail/message.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

#include "vt/latin1.h"
#include "vt/mail/errors.h"

namespace vt::mail {

namespace {

// GMime must be initialised before its other calls, and once per process. The three functions
// below that use it from outside this namespace call this first.
void init() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Holds one reference to a GObject and gives it back at the end of the scope, which covers the
// early returns on errors. Null is allowed. Copying is off because two holders would release the
// same reference twice.
template <typename T>
struct GObj {
  T* p = nullptr;
  explicit GObj(T* x = nullptr) : p(x) {}
  ~GObj() {
    if (p) g_object_unref(p);
  }
  GObj(const GObj&) = delete;
  GObj& operator=(const GObj&) = delete;
  T* get() const { return p; }
};

// Used on values that go into headers: a line end inside one would begin a new header line, so a
// subject "Hi\nBcc: x" would add a recipient header.
bool has_line_end(const std::string& s) {
  return s.find('\r') != std::string::npos || s.find('\n') != std::string::npos;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ";" separates addresses as "," does, outside quotes and angle brackets.
std::string commas(const std::string& s) {
  // Example: "Sales; North" in quotes keeps its semicolon, while x; y becomes x, y. The test on
  // angle below stops a stray ">" from driving the depth under zero, which would block later
  // replacements.
  std::string out;
  bool quoted = false;
  int angle = 0;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == '<') ++angle;
    else if (!quoted && c == '>' && angle) --angle;
    out += (c == ';' && !quoted && !angle) ? ',' : c;
  }
  return out;
}

// The extension is compared in lower case, so "Report.PDF" gives application/pdf. A name without a
// dot or with an unlisted extension gets the general binary type. Each result holds one slash, at
// which build_message splits it.
std::string content_type_of(const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : lower(name.substr(dot + 1));
  static const std::pair<const char*, const char*> types[] = {
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"xml", "application/xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"zip", "application/zip"},
      {"html", "text/html"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"doc", "application/msword"},
      {"rtf", "application/rtf"}};
  for (const auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

// On false, out may hold the part read before the failure and must not be used. An interrupted
// read is repeated; a read of 0 bytes is the end of the file and leaves ok true, so an empty file
// succeeds.
bool read_whole_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[1 << 16];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return ok;
}

// GMime hands out UTF-8, and null for a header that is absent; null becomes an empty text.
std::string latin1(const char* utf8) { return utf8 ? utf8_to_latin1_lossy(utf8) : std::string(); }

// A missing date gives an empty DateTime. Others are moved to the local zone before the fields are
// taken: 23:30 at +0000 becomes 01:30 of the next day at +0200. The caller keeps ownership of dt.
DateTime local_of(GDateTime* dt) {
  if (!dt) return DateTime();
  GDateTime* l = g_date_time_to_local(dt);
  DateTime r = DateTime::of(g_date_time_get_year(l), g_date_time_get_month(l), g_date_time_get_day_of_month(l),
                            g_date_time_get_hour(l), g_date_time_get_minute(l), g_date_time_get_second(l));
  g_date_time_unref(l);
  return r;
}

// Writing the wrapper to a stream undoes the transfer encoding, so a base64 part comes out as its
// original bytes. The string copies them before mem releases the array.
std::string bytes_of(GMimeDataWrapper* w) {
  if (!w) return {};
  GObj<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(w, mem.get());
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(a->data), a->len);
}

// State of one pass over the parts. The HTML is held aside because a plain text part may still
// follow it; parse_message decides after the pass.
struct Walk {
  Incoming* out;
  std::string html;
};

void visit(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* w = static_cast<Walk*>(data);
  // Containers such as multiparts are not GMimePart objects and carry no content of their own
  // here.
  if (!GMIME_IS_PART(part)) return;
  GMimePart* p = GMIME_PART(part);
  const char* filename = g_mime_part_get_filename(p);
  // A file name is enough to make a part an attachment, even if it is marked inline, so a named
  // text file does not end up as the message's text.
  const bool attachment = g_mime_part_is_attachment(p) || (filename && *filename);
  if (!attachment && GMIME_IS_TEXT_PART(part)) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    if (text) {
      // The first non-empty text of each type wins; later ones are passed over.
      if (g_mime_content_type_is_type(ct, "text", "plain") && w->out->text.empty()) w->out->text = latin1(text);
      else if (g_mime_content_type_is_type(ct, "text", "html") && w->html.empty()) w->html = latin1(text);
      g_free(text);
    }
    return;
  }
  // Parts that are not text land here even without a name, such as an inline image. Their empty
  // name becomes a usable one in safe_attachment_name.
  Attachment a;
  a.name = latin1(filename ? filename : "");
  a.bytes = bytes_of(g_mime_part_get_content(p));
  w->out->attachments.push_back(std::move(a));
}

}  // namespace

// Returns the bare addresses in the order given, without display names and with duplicates kept.
// An empty list is no error here: build_message decides that the sender must be exactly one
// address and that the recipients may not all be missing.
Result<std::vector<std::string>> parse_addresses(const std::string& list) {
  init();
  std::vector<std::string> out;
  if (has_line_end(list)) return Error{kErrMailAddress, "a line end in an address list"};
  const std::string t = alltrim(commas(list));
  if (t.empty()) return out;
  const std::string utf8 = latin1_to_utf8(t);
  InternetAddressList* l = internet_address_list_parse(nullptr, utf8.c_str());
  if (!l) return Error{kErrMailAddress, "the addresses \"" + list + "\" cannot be read"};
  // Releases the list on each return below; the addresses taken from it are borrowed and need no
  // release.
  GObj<InternetAddressList> keep(l);
  const int n = internet_address_list_length(l);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(l, i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) return Error{kErrMailAddress, "address groups are not sent: " + list};
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    const std::string s = addr ? addr : "";
    const auto at = s.find('@');
    // Wants text on both sides of the first "@" and no blank or list character, so "x", "@host"
    // and "x@" are refused. These strings go into the envelope as they are.
    if (at == std::string::npos || at == 0 || at + 1 == s.size() || s.find_first_of(" <>,;\"") != std::string::npos)
      return Error{kErrMailAddress, "\"" + utf8_to_latin1_lossy(s) + "\" is not a mail address"};
    out.push_back(s);
  }
  return out;
}

// Yields the message's bytes together with its envelope. The envelope holds the recipients of to,
// cc and bcc, while the headers name those of to and cc, so bcc recipients stay hidden from the
// others.
Result<Built> build_message(const Outgoing& m) {
  init();
  // The recipient lists are not tested here because parse_addresses makes the same check. Line
  // ends in the text are fine, as it goes into the body.
  for (const std::string* s : {&m.subject, &m.from_name, &m.from_address})
    if (has_line_end(*s)) return Error{kErrMailAddress, "a line end in the subject, the sender or its name"};
  for (const std::string& a : m.attachments)
    if (has_line_end(a)) return Error{kErrMailAddress, "a line end in the name of an attachment"};
  auto from = parse_addresses(m.from_address);
  if (!from) return from.error();
  if (from->size() != 1) return Error{kErrMailAddress, "the sender must be one address: \"" + m.from_address + "\""};
  Built b;
  b.envelope_from = (*from)[0];
  GObj<GMimeMessage> msg(g_mime_message_new(TRUE));
  const std::string from_name = latin1_to_utf8(alltrim(m.from_name));
  g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_FROM, from_name.empty() ? nullptr : from_name.c_str(),
                             b.envelope_from.c_str());
  struct List {
    const std::string* text;
    GMimeAddressType type;  // none for bcc
    bool header;
  };
  for (const List& l : {List{&m.to, GMIME_ADDRESS_TYPE_TO, true}, List{&m.cc, GMIME_ADDRESS_TYPE_CC, true},
                        List{&m.bcc, GMIME_ADDRESS_TYPE_BCC, false}}) {
    auto addrs = parse_addresses(*l.text);
    if (!addrs) return addrs.error();
    for (const std::string& a : *addrs) b.rcpts.push_back(a);
    // The header is filled from a second parse of the same text, since parse_addresses dropped the
    // display names that readers should see.
    if (!l.header || addrs->empty()) continue;
    const std::string utf8 = latin1_to_utf8(alltrim(commas(*l.text)));
    InternetAddressList* parsed = internet_address_list_parse(nullptr, utf8.c_str());
    if (parsed) {
      // Appending takes references of its own to the addresses, so the parsed list can be released
      // right after.
      internet_address_list_append(g_mime_message_get_addresses(msg.get(), l.type), parsed);
      g_object_unref(parsed);
    }
  }
  // One bcc recipient alone is enough.
  if (b.rcpts.empty()) return Error{kErrMailAddress, "no recipient"};
  const std::string subject = latin1_to_utf8(m.subject);
  g_mime_message_set_subject(msg.get(), subject.c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(msg.get(), now);
  g_date_time_unref(now);
  {
    // The id joins 16 random hex digits, the time in seconds and the sender's domain. snprintf
    // keeps it within 95 characters: with a 10-digit time, 67 are left for the domain.
    std::random_device rd;
    char id[96];
    const auto at = b.envelope_from.find('@');
    std::snprintf(id, sizeof id, "%08x%08x.%lld@%s", rd(), rd(), static_cast<long long>(std::time(nullptr)),
                  b.envelope_from.substr(at + 1).c_str());
    g_mime_message_set_message_id(msg.get(), id);
  }
  GMimeTextPart* body = g_mime_text_part_new_with_subtype("plain");
  const std::string text = latin1_to_utf8(m.text);
  g_mime_text_part_set_text(body, text.c_str());
  // Quoted-printable keeps accented letters and long lines within what a 7-bit mail path with
  // limited line length can carry.
  g_mime_part_set_content_encoding(GMIME_PART(body), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  if (m.attachments.empty()) {
    g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(body));
    g_object_unref(body);
  } else {
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mixed));
    // The message holds its own reference now, so mixed stays valid for the parts added below. The
    // text goes in first, ahead of the attachments.
    g_object_unref(mixed);
    g_mime_multipart_add(mixed, GMIME_OBJECT(body));
    g_object_unref(body);
    for (const std::string& file : m.attachments) {
      std::string bytes;
      // One unreadable file gives up the whole message, so no mail goes out with an attachment
      // missing.
      if (!read_whole_file(file, bytes)) return Error{kErrMailAttachment, "the attachment " + file + " cannot be read"};
      const std::string name = latin1_to_utf8(base_name(file));
      const std::string type = content_type_of(name);
      const auto slash = type.find('/');
      GMimePart* part = g_mime_part_new_with_type(type.substr(0, slash).c_str(), type.substr(slash + 1).c_str());
      GObj<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
      // DEFAULT declares the bytes as not yet encoded. The base64 set on the part below is applied
      // when the message is written; naming it here would mark the raw bytes as base64 already.
      GObj<GMimeDataWrapper> w(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
      g_mime_part_set_content(part, w.get());
      g_mime_object_set_disposition(GMIME_OBJECT(part), "attachment");
      g_mime_part_set_filename(part, name.c_str());
      g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
      g_mime_multipart_add(mixed, GMIME_OBJECT(part));
      g_object_unref(part);
    }
  }
  GMimeFormatOptions* opt = g_mime_format_options_new();
  // SMTP wants CRLF line ends.
  g_mime_format_options_set_newline_format(opt, GMIME_NEWLINE_FORMAT_DOS);
  // RFC 2231 is the standard form for file names with letters outside ASCII in a header parameter.
  g_mime_format_options_set_param_encoding_method(opt, GMIME_PARAM_ENCODING_METHOD_RFC2231);
  GObj<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), opt, out.get());
  g_mime_format_options_free(opt);
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  b.bytes.assign(reinterpret_cast<const char*>(a->data), a->len);
  return b;
}

Result<Incoming> parse_message(const std::string& bytes) {
  init();
  GObj<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GObj<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObj<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!msg.get()) return Error{kErrMailProtocol, "the message cannot be read"};
  Incoming in;
  // Joins a header's addresses with "; ", display names included. The FALSE asks for readable
  // names instead of header encoding; each string returned is ours to free.
  auto list = [](InternetAddressList* l) {
    if (!l) return std::string();
    std::string out;
    const int n = internet_address_list_length(l);
    for (int i = 0; i < n; ++i) {
      char* s = internet_address_to_string(internet_address_list_get_address(l, i), nullptr, FALSE);
      if (!out.empty()) out += "; ";
      out += latin1(s);
      g_free(s);
    }
    return out;
  };
  in.from = list(g_mime_message_get_from(msg.get()));
  in.to = list(g_mime_message_get_to(msg.get()));
  in.cc = list(g_mime_message_get_cc(msg.get()));
  in.subject = latin1(g_mime_message_get_subject(msg.get()));
  in.message_id = latin1(g_mime_message_get_message_id(msg.get()));
  in.date_sent = local_of(g_mime_message_get_date(msg.get()));
  // Stands in when no Received header below yields a date.
  in.date_received = in.date_sent;
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg.get()));
  const int nh = g_mime_header_list_get_count(headers);
  for (int i = 0; i < nh; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    if (g_ascii_strcasecmp(g_mime_header_get_name(h), "Received") != 0) continue;
    const char* v = g_mime_header_get_value(h);
    // The date follows the last ";" of a Received header; an earlier one may sit inside a comment.
    // A header without a readable date is passed over and the next, older one is tried.
    const char* semi = v ? std::strrchr(v, ';') : nullptr;
    if (!semi) continue;
    GDateTime* d = g_mime_utils_header_decode_date(semi + 1);
    if (d) {
      in.date_received = local_of(d);
      g_date_time_unref(d);
      break;  // the first Received header is the newest
    }
  }
  Walk w{&in, {}};
  g_mime_message_foreach(msg.get(), visit, &w);
  // The HTML is handed over with its markup, and only if no plain text was found.
  if (in.text.empty()) in.text = w.html;
  return in;
}

// Makes the sender's name usable as a plain file name in one folder. Both kinds of slash are cut
// first, so "..\..\x.txt" becomes "x.txt"; then dots and blanks at the ends go, so ".profile"
// becomes "profile" and ".." becomes empty and takes the fixed name.
std::string safe_attachment_name(const std::string& name) {
  std::string n = name;
  const auto cut = n.find_last_of("/\\");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  std::string out;
  // The cast matters: where char is signed, accented Latin-1 letters are negative and would count
  // as control characters.
  for (char c : n) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '_' : c;
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out.empty()) out = "adjunto";
  return out;
}

}  // namespace vt::mail
