// Mail messages, built and read with GMime: address lists, RFC 2047 words
// in headers and RFC 2231 file names, transfer encodings, charsets (texts
// of the application are Latin-1; messages go out as UTF-8 and come in in
// whatever charset they declare).
#pragma once

#include <string>
#include <vector>

#include "vt/date.h"
#include "vt/status.h"

namespace vt::mail {

// What a program sends.  Address lists are written as the run time's
// callers write them: addresses (with or without a display name)
// separated by ";" or ",".  All text is Latin-1.
struct Outgoing {
  std::string from_name, from_address;
  std::string to, cc, bcc;
  std::string subject;
  std::string text;
  std::vector<std::string> attachments;  // files, attached under their base names
};

struct Built {
  std::string bytes;               // the message, CR LF line ends, without any Bcc header
  std::string envelope_from;       // the sender's address
  std::vector<std::string> rcpts;  // every address of to, cc and bcc
};

// The message.  kErrMailAddress for an address that does not parse, for
// no recipient at all, and for a line end in the subject, an address, a
// display name or an attachment's name (it would start a header of its
// own); kErrMailAttachment for an attachment that cannot be read.
[[nodiscard]] Result<Built> build_message(const Outgoing& m);

// The addresses of a list as the caller wrote it; kErrMailAddress when one
// does not parse.
[[nodiscard]] Result<std::vector<std::string>> parse_addresses(const std::string& latin1_list);

struct Attachment {
  std::string name;  // as the message names it (Latin-1; may hold anything)
  std::string bytes;
};

// What a program receives (texts Latin-1, characters without a Latin-1
// form as '?').
struct Incoming {
  std::string from, to, cc;  // "Name <address>" joined by "; "
  std::string subject;
  std::string text;        // the first text part (plain preferred)
  DateTime date_sent;      // the Date header, local time
  DateTime date_received;  // the newest Received header, else the date sent
  std::string message_id;
  std::vector<Attachment> attachments;
};

[[nodiscard]] Result<Incoming> parse_message(const std::string& bytes);

// The name under which a received attachment is saved: its base name only
// (no folders, no "..", no leading dot, no control characters); "adjunto"
// when nothing is left.
std::string safe_attachment_name(const std::string& name);

}  // namespace vt::mail
