/*
 * Scans an XML document for nesting depth and attributes per element, without building a tree or
 * comparing tag names. feed() takes pieces of any size: it holds the first bytes until four are
 * there, picks the width and byte order of a unit from them, and passes everything to take(). Wide
 * units go through unit() to step(), the state machine, while single bytes go through
 * take_bytes(), a faster walk over the same states. State, depth and line live in members, so a
 * tag may be cut between pieces. finish() must follow the last feed(), or a document under four
 * bytes is never scanned.
 */
#include "vt/xml/shape.h"

namespace vt::xml {

// The first failure wins: later calls leave the message alone, so its line number is that of the
// first limit passed.
void ShapeCheck::fail(std::string why) {
  if (message_.empty()) message_ = std::move(why) + " (line " + std::to_string(line_) + ")";
}

bool ShapeCheck::feed(std::string_view bytes) {
  if (!ok()) return false;
  // Width 0 means the encoding is still undecided. A first piece of three bytes is only stored,
  // and the call reports success without scanning it.
  if (width_ == 0) {
    head_.append(bytes);
    if (head_.size() < 4) return true;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head_[i]); };
    // The four-byte forms must be tested before the two-byte ones: FF FE 00 00 also starts with
    // the two-byte mark FF FE, and 3C 00 00 00 also looks like a little-endian 3C 00.
    if ((b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) ||
        (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) != 0)) {
      width_ = 4;
      big_endian_ = true;
    } else if ((b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) ||
               (b(0) != 0 && b(1) == 0 && b(2) == 0 && b(3) == 0)) {
      width_ = 4;
    } else if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) != 0)) {
      // Without a byte-order mark, the place of the zero byte decides: "<" as 00 3C is big-endian,
      // as 3C 00 little-endian.
      width_ = 2;
      big_endian_ = true;
    } else if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) != 0 && b(1) == 0)) {
      width_ = 2;
    } else if (b(0) == 0x4C && b(1) == 0x6F && b(2) == 0xA7 && b(3) == 0x94) {
      // The state machine compares units with ASCII values, so EBCDIC markup would pass through it
      // unrecognised.
      fail("a document in EBCDIC is not accepted");
      return false;
    } else {
      width_ = 1;
    }
    // The held bytes are scanned as one piece with the current one, which head_ already includes;
    // a byte-order mark is not cut off.
    std::string all = std::move(head_);
    head_.clear();
    take(all);
    return ok();
  }
  take(bytes);
  return ok();
}

bool ShapeCheck::finish() {
  // Fewer than four bytes came in all, so no width was chosen; they are scanned as single bytes.
  // An empty document passes.
  if (width_ == 0) {
    width_ = 1;
    std::string all = std::move(head_);
    head_.clear();
    take(all);
  }
  return ok();
}

// An empty result means that the document is within the limits.
std::string ShapeCheck::check(std::string_view bytes, ShapeLimits limits) {
  ShapeCheck c(limits);
  if (c.feed(bytes)) (void)c.finish();
  return c.message();
}

void ShapeCheck::take(std::string_view bytes) {
  if (width_ == 1) {
    take_bytes(bytes.data(), bytes.data() + bytes.size());
    return;
  }
  const auto w = static_cast<std::size_t>(width_);
  std::size_t i = 0;
  auto value = [&](const unsigned char* p) {
    std::uint32_t v = 0;
    // Both orders give the same number: big-endian 00 3C becomes (0 << 8) | 3C, little-endian 3C
    // 00 becomes 3C | (0 << 8).
    for (std::size_t k = 0; k < w; ++k) v = big_endian_ ? (v << 8) | p[k] : v | (std::uint32_t{p[k]} << (8 * k));
    return v;
  };
  if (!partial_.empty()) {
    while (partial_.size() < w && i < bytes.size()) partial_.push_back(bytes[i++]);
    // The piece was too short to complete the unit cut off earlier, so its bytes wait for the next
    // call.
    if (partial_.size() < w) return;
    unit(value(reinterpret_cast<const unsigned char*>(partial_.data())));
    partial_.clear();
  }
  for (; i + w <= bytes.size() && ok(); i += w) unit(value(reinterpret_cast<const unsigned char*>(bytes.data() + i)));
  // With two-byte units, a piece of five bytes gives units at 0 and 2, and the byte at 4 is kept
  // here.
  if (i < bytes.size() && ok()) partial_.assign(bytes.substr(i));
}

namespace {

// The bytes that end a run of each state: a table per state, one look-up a
// byte.
struct Stops {
  bool text[256] = {}, tag[256] = {}, end_tag[256] = {};
  constexpr Stops() {
    // The newline stops a run in each table, because a line passed over unseen would be missing
    // from line_.
    text[static_cast<unsigned char>('<')] = text[static_cast<unsigned char>('\n')] = true;
    for (char c : {'"', '\'', '>', '\n'}) tag[static_cast<unsigned char>(c)] = true;
    end_tag[static_cast<unsigned char>('>')] = end_tag[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr Stops kStops;

// Returns e when nothing stops the run. The cast keeps bytes above 0x7F from becoming a negative
// index where char is signed.
const char* run_end(const char* p, const char* e, const bool* stop) {
  while (p < e && !stop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

const char* quote_end(const char* p, const char* e, char quote) {
  while (p < e && *p != quote && *p != '\n') ++p;
  return p;
}

}  // namespace

// Single-byte units: the runs that change nothing (text up to the next "<",
// a quoted value up to its quote, the rest of a tag up to a quote or its
// ">") are passed over at once, and the usual steps between them are taken
// here as step() takes them; every other byte, and every step that passes
// a limit, goes through step().
void ShapeCheck::take_bytes(const char* p, const char* e) {
  while (p < e && ok()) {
    switch (state_) {
      case State::Text:
        p = run_end(p, e, kStops.text);
        if (p == e) return;
        if (*p == '\n') {
          ++line_;
          ++p;
          continue;
        }
        ++p;
        state_ = State::Lt;
        continue;
      case State::Lt:
        // These three are left to step(), which chooses among the kinds of markup.
        if (*p == '!' || *p == '?' || *p == '/') break;
        // A start tag: its first character is read as part of it.
        state_ = State::StartTag;
        attributes_ = 0;
        flag_ = false;
        continue;
      case State::StartTag: {
        const char* q = run_end(p, e, kStops.tag);
        // An empty run keeps the old flag_: when one piece ends in "<a/" and the next begins with
        // ">", the slash is still remembered.
        if (q > p) flag_ = q[-1] == '/';
        p = q;
        if (p == e) return;
        // A ">" that would pass the limit is left to step(), which writes the message. With a
        // limit of 3, depth 2 becomes 3 here, but at depth 3 the byte falls through.
        if (*p == '>' && (flag_ || depth_ < limits_.max_depth)) {
          if (!flag_) ++depth_;
          state_ = State::Text;
          ++p;
          continue;
        }
        if (*p == '"' || *p == '\'') {
          quote_ = static_cast<unsigned char>(*p);
          state_ = State::Quote;
          ++p;
          continue;
        }
        // A newline inside the tag ends up here too: unit() counts it and step() clears flag_.
        break;
      }
      case State::Quote: {
        const char quote = static_cast<char>(quote_);
        p = quote_end(p, e, quote);
        if (p == e) return;
        if (*p == '\n') {
          ++line_;
          ++p;
          continue;
        }
        // The closing quote of one attribute too many is not consumed here, so that step() counts
        // it and fails.
        if (attributes_ >= limits_.max_attributes) break;
        ++attributes_;
        state_ = State::StartTag;
        flag_ = false;
        ++p;
        continue;
      }
      case State::EndTag:
        p = run_end(p, e, kStops.end_tag);
        if (p == e) return;
        if (*p == '\n') {
          ++line_;
          ++p;
          continue;
        }
        // A stray end tag leaves the depth at 0 instead of making it negative.
        if (depth_ > 0) --depth_;
        state_ = State::Text;
        ++p;
        continue;
      default: break;
    }
    unit(static_cast<unsigned char>(*p++));
  }
}

// The line is counted before the step. The shortcuts in take_bytes() that swallow a newline count
// it themselves, so no newline is counted twice.
void ShapeCheck::unit(std::uint32_t c) {
  if (c == '\n') ++line_;
  step(c);
}

void ShapeCheck::step(std::uint32_t c) {
  switch (state_) {
    case State::Text:
      if (c == '<') state_ = State::Lt;
      return;
    case State::Lt:
      if (c == '!') {
        state_ = State::Bang;
        bang_.clear();
      } else if (c == '?') {
        state_ = State::Pi;
        flag_ = false;
      } else if (c == '/') {
        state_ = State::EndTag;
      } else {
        state_ = State::StartTag;
        attributes_ = 0;
        flag_ = false;
        // The same character is stepped again as part of the tag, so the ">" of "<>" still closes
        // it.
        step(c);
      }
      return;
    case State::Bang: {
      // Characters beyond ASCII are stored as "?", which occurs in neither opener and so decides
      // for a declaration.
      bang_.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      static constexpr std::string_view kComment = "--", kCData = "[CDATA[";
      if (bang_ == kComment) {
        state_ = State::Comment;
        run_ = 0;
      } else if (bang_ == kCData) {
        state_ = State::CData;
        run_ = 0;
      } else if (kComment.substr(0, bang_.size()) != bang_ && kCData.substr(0, bang_.size()) != bang_) {
        // While the text is still a beginning of "--" or "[CDATA[" the state waits; "<!D" fits
        // neither and is a declaration at once.
        state_ = State::Decl;
        run_ = 0;
        flag_ = false;
        step(c);  // the character that decided is part of the declaration
      }
      return;
    }
    case State::Comment:
      if (c == '>' && run_ >= 2) state_ = State::Text;
      // Updated after the test for ">", so run_ holds the dashes just before it. "--->" ends a
      // comment as well, while the dashes of the opener do not count.
      run_ = c == '-' ? run_ + 1 : 0;
      return;
    case State::CData:
      if (c == '>' && run_ >= 2) state_ = State::Text;
      run_ = c == ']' ? run_ + 1 : 0;
      return;
    case State::Decl:
      // A declaration ends at its ">"; one with a "[...]" part (an internal
      // subset) ends at the ">" after its "]".
      if (run_ == 0) {
        // run_ serves here as a mark that the "[" was seen; from then on a plain ">" no longer
        // ends the declaration.
        if (c == '[') run_ = 1;
        else if (c == '>') state_ = State::Text;
      } else if (c == ']') {
        // Only white space may stand between this "]" and the closing ">". In "[<!ELEMENT a
        // ANY>]>" the first ">" is passed over, because no "]" comes before it.
        flag_ = true;
      } else if (c == '>' && flag_) {
        state_ = State::Text;
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        flag_ = false;
      }
      return;
    case State::Pi:
      if (c == '>' && flag_) state_ = State::Text;
      // Set after the test, so the "?" must come directly before the ">".
      flag_ = c == '?';
      return;
    case State::EndTag:
      if (c == '>') {
        if (depth_ > 0) --depth_;
        state_ = State::Text;
      }
      return;
    case State::StartTag:
      if (c == '"' || c == '\'') {
        quote_ = c;
        state_ = State::Quote;
        return;
      }
      if (c == '>') {
        // "<a/>" opens nothing.
        if (!flag_ && ++depth_ > limits_.max_depth)
          fail("the document is nested more than " + std::to_string(limits_.max_depth) + " elements deep");
        state_ = State::Text;
        return;
      }
      flag_ = c == '/';
      return;
    case State::Quote:
      if (c == quote_) {
        // An attribute is counted at its closing quote, so a limit of 2 fails at the end of the
        // third value.
        if (++attributes_ > limits_.max_attributes)
          fail("an element has more than " + std::to_string(limits_.max_attributes) + " attributes");
        state_ = State::StartTag;
        flag_ = false;
      }
      return;
  }
}

}  // namespace vt::xml
