// Plain-text extraction of XML elements and the tag cleaners of the kernel.
//
// None of these routines parses XML.  Each one searches the text for the
// literal forms of tags and cuts substrings; comments, character-data sections
// and quoted attribute values are searched like any other text (xCleanNS
// alone leaves comments and character-data sections alone).  Every search
// is case-sensitive and byte for byte.  The electronic-invoice code relies on
// exactly these rules to take values out of signed documents and service
// answers: getValue(gettoken(T, "X", 1)) reads one element's value, gettoken
// with k = 1, 2, 3... visits every element of one name until it answers empty
// text, and getEnvToken finds the element that encloses a known piece of text.
//
// Conventions shared by all of them:
//   * Positions and occurrence numbers count from 1; an occurrence number or
//     level below 1 finds nothing.  Occurrences of a pattern are counted the
//     way the run time's AT() counts them (a new occurrence may start one
//     character after the previous one).
//   * A failed search gives empty text; nothing here reports an error.
//   * Where a closing tag that the rules look for is missing (malformed
//     text), gettoken and getNextToken answer the fragment from the opening
//     tag to the end of the text; getEnvToken and getOutToken answer empty
//     text.
//   * Every routine runs in time linear in the text (plus the size of its
//     result); none caches anything between calls.
//
// The *_view forms answer a view into T (no copy); T must outlive it.
#pragma once

#include <string>
#include <string_view>

namespace vt {

// The k-th element X: from its opening tag through its matching closing tag.
// The opening forms are "<X " (with attributes) and "<X>" (bare); the k-th
// opening is the k-th "<X " of the whole text, and only when the text has
// fewer than k of those, the k-th "<X>".  The end is the first "</X>" from
// the start on, moved one closing tag further for as long as the candidate
// holds at least d openings of one form (d = 2, 3, ...), which follows
// nesting of the same name.
std::string gettoken(std::string_view T, std::string_view X, int k = 1);
std::string_view gettoken_view(std::string_view T, std::string_view X, int k = 1);

// The content of the element whose closing tag is the last "</" in T: the
// text between the end of its opening tag "<N>" or "<N attributes...>" (the
// first one in T, where N is followed by ">" or white space) and that last
// closing tag.  Empty T, a last closing tag without such an opening, or no
// "</" at all give empty text.
std::string getValue(std::string_view T);
std::string_view getValue_view(std::string_view T);

// The n-th element L (opened as "<L ", with attributes) that encloses the
// first occurrence of the key text C: walking back from C over openings and
// closings of L, then forward over closings that are not taken by openings
// after C.  An enclosing element written "<L>" is not found.
std::string getEnvToken(std::string_view T, std::string_view C, std::string_view L, int n = 1);
std::string_view getEnvToken_view(std::string_view T, std::string_view C, std::string_view L, int n = 1);

// The nearest element L around the k-th occurrence of C: from the last "<L"
// that ends at or before C through the first "</L>" from C on.  Nesting is
// not considered.
std::string getNextToken(std::string_view T, std::string_view C, int k, std::string_view L);
std::string_view getNextToken_view(std::string_view T, std::string_view C, int k, std::string_view L);

// The element that the n-th closing tag after the first C closes: the n-th
// "</N>" from C on names N; the result runs from the last "<N" that ends at
// or before C through that closing tag's ">".
std::string getOutToken(std::string_view T, std::string_view C, int n = 1);
std::string_view getOutToken_view(std::string_view T, std::string_view C, int n = 1);

// The double-quoted value that follows the first C: the text after C through
// the second double quote from there, without outer blanks and without one
// leading and one trailing double quote (key Id= on Id="abc" gives abc).
// A key that does not occur, or fewer than two double quotes after it, give
// empty text.
std::string getInToken(std::string_view T, std::string_view C);

// 1 + the number of openings of X of the more frequent form ("<X " or "<X>").
int getDepth(std::string_view T, std::string_view X);

// T with the namespace prefix dropped from the tags of X written without
// attributes: "<p:X>" becomes "<X>" and "</p:X>" becomes "</X>", for any
// prefix p that is a name (letters, digits, "_", "-", ".", not beginning with
// a digit, "-" or "."; no ":").  A ":X>" that is not the end of such a tag
// (no "<" before it, or the text back to the previous "<" is no such name)
// is character data and stays as it is, and so is everything inside a
// comment "<!--...-->", a character-data section "<![CDATA[...]]>", any
// other "<!...>" and a processing instruction "<?...?>" (an unterminated one
// runs to the end of the text).  An X that is no name changes nothing.
std::string xCleanNS(std::string_view T, std::string_view X);

// T with every declared namespace prefix removed from element tags: for each
// declaration " xmlns:K=" in turn, every "<K:" becomes "<" and every "</K:"
// becomes "</", and the declaration's " xmlns:K" becomes one blank (its "="
// and quoted value stay behind in the tag).  Prefixed attribute names are not
// touched.  <s:E xmlns:s='u'><s:B/></s:E> gives <E ='u'><B/></E>.  A K that
// is no name (see xCleanNS; a declaration without "=" takes the rest of the
// text as K) strips no tag; its declaration is removed all the same.
std::string xCleanPrefixes(std::string_view T);

// The text between tags: for every ">" whose next "<" lies at least two
// positions further, the text between them followed by one blank.  Text
// before the first ">" and after the last "<" is dropped.
std::string xCleanTags(std::string_view T);

namespace detail {
// The literal loops that xCleanNS and xCleanPrefixes are defined by, written
// the slow way (each pass rescans the text).  The fast routines above answer
// the same; tests and fuzz targets compare them.
std::string xCleanNS_reference(std::string_view T, std::string_view X);
std::string xCleanPrefixes_reference(std::string_view T);
}  // namespace detail

}  // namespace vt
