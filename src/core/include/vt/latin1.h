// Text helpers.  Text inside the application is single-byte Latin-1 held in
// std::string; every byte is a character (handle bytes as unsigned).  Text is
// converted to and from UTF-8 only at the edges: the toolkit, UTF-8 documents,
// the terminal, databases.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Latin-1 -> UTF-8.  Never fails.
std::string latin1_to_utf8(std::string_view latin1);

// UTF-8 -> Latin-1.  Returns nullopt when the input is not valid UTF-8 or holds
// a character outside Latin-1 (U+0100 and above); *bad_offset, when given,
// receives the byte offset of the first offending sequence.
std::optional<std::string> utf8_to_latin1(std::string_view utf8, std::size_t* bad_offset = nullptr);

// UTF-8 -> Latin-1 with every character Latin-1 cannot hold replaced by
// `replacement` (and invalid bytes too).  For display edges only, never for data.
std::string utf8_to_latin1_lossy(std::string_view utf8, char replacement = '?');

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view s);

// Letter case of Latin-1 (a-z, and the accented letters U+00C0..U+00FE except
// the multiplication and division signs).  ß and ÿ have no single-byte upper case.
char upper(char c);
char lower(char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool is_alpha(char c);  // Latin-1 letters
bool is_digit(char c);  // 0-9 only
bool is_space(char c);  // blank, tab, CR, LF, FF, VT

// The run time's trimming: RTRIM/LTRIM/ALLTRIM remove blanks only (and, like the
// run time, ALLTRIM also tabs, CR, LF and NUL).
std::string rtrim(std::string_view s);
std::string ltrim(std::string_view s);
std::string alltrim(std::string_view s);

// PADR / PADL / PADC to `width` with `fill`, cutting when longer
// (padr keeps the left part, padl the left part too, as the run time does).
std::string padr(std::string_view s, std::size_t width, char fill = ' ');
std::string padl(std::string_view s, std::size_t width, char fill = ' ');

// Case-insensitive comparison under Latin-1 letter case.
bool iequals(std::string_view a, std::string_view b);
bool icontains(std::string_view haystack, std::string_view needle);

// The run time's "=" between texts.  With exact off (the default), the
// comparison stops at the end of the right operand: "abc" = "ab" and
// "abc" = "" are true, "ab" = "abc" is false.  With exact on, trailing blanks
// do not count and both must be equal.
bool rt_text_equal(std::string_view left, std::string_view right, bool exact);

// Replaces every occurrence (STRTRAN).
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace vt
