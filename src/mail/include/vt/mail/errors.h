// Error codes (Error::code) of the mail library.
#pragma once

namespace vt::mail {

enum : int {
  kErrMailConfig = 500,        // the account is incomplete or its password file is unsafe
  kErrMailLogin = 501,         // the server refused the user or the password
  kErrMailConnect = 502,       // no connection, or it broke (time-out included)
  kErrMailNotLoggedIn = 503,   // no login for what was asked
  kErrMailAddress = 504,       // an address, name or subject that cannot go in a header (line ends included)
  kErrMailAttachment = 505,    // an attachment that cannot be read
  kErrMailSend = 506,          // the server refused the message or a recipient
  kErrMailNoMessage = 507,     // no (further) message to receive
  kErrMailNotSupported = 508,  // folders and read marks over POP3, the edit window, MAPI profiles of Outlook
  kErrMailProtocol = 509,      // an answer the client did not understand
  kErrMailTls = 510,           // TLS could not be made, or the server's certificate was not trusted
  kErrMailSave = 511,          // a received attachment could not be saved
};

}  // namespace vt::mail
