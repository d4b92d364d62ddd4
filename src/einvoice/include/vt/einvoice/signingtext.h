// The text a document becomes before it is signed.
#pragma once

#include <string>
#include <string_view>

namespace vt::einvoice {

// The text cleaning applied before a document is signed: in element text and
// attribute values, TAB, CR, apostrophe, "^", "`", the acute accent and "&"
// are removed, accented vowels and Ñ/ñ lose their accent, and every other
// character from 128 to 255 is removed.  Character and entity references are
// read as the characters they stand for ("&amp;" is an ampersand, so it goes;
// "&lt;" stays); comments are cleaned like text.  Markup is left as it is,
// but for TAB and CR becoming blanks and accented letters in names losing
// their accents (other codes from 128 up are removed there too).  CDATA
// sections become escaped text.  Latin-1 in, Latin-1 out: the result holds
// no code from 128 up.
std::string clean_for_signing(std::string_view latin1_xml);

}  // namespace vt::einvoice
