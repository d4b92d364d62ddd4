/*
 * Turns the text of an expression over table fields into a typed tree, then evaluates that tree
 * against one record at a time. The parser reads one token ahead and goes down through the
 * precedence levels, and operators and calls have their types checked as their nodes are made, so
 * a finished tree carries its result type and, where it can be foreseen, its text width.
 * Evaluation walks the same tree recursively and relies on those checks when it picks an accessor
 * for a value. Null passes through most operators. Limits on nesting, tree depth and text made
 * keep both phases bounded, and the first error met while parsing is the one reported.
 */
#include "vt/localtable/expr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vt/latin1.h"
#include "vt/numfmt.h"

namespace vt::lt {

// One step of the compiled tree. Fields are held by index rather than by reference, so the tree
// needs no Structure after compiling, but the records given to it must keep the field order it was
// compiled with.
struct Expr::Node {
  enum Kind { Lit, Fld, Un, Bin, Call, Recno, Del } kind = Lit;
  Value lit;
  int field = -1;
  std::string op;  // operator or function name
  std::vector<std::shared_ptr<Node>> args;
  // Letter of the result type: C, N, L, D, T or that of the field; X means not known, as for
  // .NULL., and agrees with every other type.
  char type = 'X';
  // Text width when it is known without a record, otherwise -1.
  int width = -1;
  int depth = 1;  // of the tree below and including this node
};

namespace {

using NodeP = std::shared_ptr<Expr::Node>;
using Node = Expr::Node;

// Bounds that keep compiling and evaluating any text within a small stack
// and reasonable memory: nesting of parentheses, calls and prefix operators
// while parsing, depth of the finished tree (evaluation recurses over it),
// and the longest text PADR and PADL make.
constexpr int kMaxNesting = 100;
// A chain such as a+b+c does not nest while parsing, yet each operator puts the tree so far under
// a new node. A leaf has depth 1, so 1000 terms joined by + just fit and 1001 do not.
constexpr int kMaxTreeDepth = 1000;
constexpr double kMaxPadWidth = 1 << 20;
// Days or seconds added to a date beyond this give the empty date (the
// calendar ends long before).
constexpr double kMaxDateStep = 1e12;
// Text one evaluation may make in all; past it the evaluation answers null.
constexpr std::size_t kEvalBudget = std::size_t{64} << 20;

// The token being looked at. Operators are matched by s, which also serves error messages; v holds
// the value of numbers, quoted text and other literals; pos is the zero-based start in the text.
struct Tok {
  enum K { End, Num, Str, Ident, Op, LitV } k = End;
  std::string s;
  Value v;
  std::size_t pos = 0;
};

// Letters, digits and underscore of ASCII; bytes above 127 do not count, whatever the locale.
bool ident_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Recursive descent parser with one token of lookahead. Each parse method starts with tok_ on its
// first token and leaves tok_ on the first one it did not use; a null result means msg_ has been
// set.
class Parser {
 public:
  // Both arguments are borrowed, so the text and the structure must outlive the parser.
  Parser(std::string_view t, const Structure& s) : t_(t), s_(s) {}

  Result<NodeP> parse() {
    if (!advance()) return fail();
    auto n = parse_or();
    if (!n) return fail();
    // A complete expression may still have text behind it. Comparisons do not chain, so a = b = c
    // stops here at the second = sign.
    if (tok_.k != Tok::End) {
      error("unexpected '" + tok_.s + "'");
      return fail();
    }
    return n;
  }

 private:
  Error fail() const { return Error{kErrExpression, "expression \"" + std::string(t_) + "\": " + msg_}; }
  void error(std::string m) {
    // The first message wins: callers higher up may add a vaguer one while unwinding, and it is
    // dropped. Positions are shown counting from 1.
    if (msg_.empty()) msg_ = std::move(m) + " at position " + std::to_string(tok_.pos + 1);
  }

  // Replaces tok_ with the next token; false means the text there is malformed and the error is
  // set. The old token is wiped at once, so a caller that still needs its text or value must copy
  // it first.
  bool advance() {
    while (i_ < t_.size() && is_space(t_[i_])) ++i_;
    tok_ = Tok{};
    tok_.pos = i_;
    // The end of the text is a token like the others, not a failure.
    if (i_ >= t_.size()) return true;
    const char c = t_[i_];
    // A dot counts as the start of a number when a digit follows, which keeps .5 apart from .T.
    // and .AND. further down.
    if (is_digit(c) || (c == '.' && i_ + 1 < t_.size() && is_digit(t_[i_ + 1]))) {
      std::size_t j = i_;
      while (j < t_.size() && (is_digit(t_[j]) || t_[j] == '.')) ++j;
      tok_.k = Tok::Num;
      tok_.s = std::string(t_.substr(i_, j - i_));
      char* end = nullptr;
      const double d = std::strtod(tok_.s.c_str(), &end);
      // The scan takes any run of digits and dots, and strtod must use all of it. For 1.2.3 it
      // stops before the second dot, so the token is refused.
      if (!end || *end) {
        error("bad number '" + tok_.s + "'");
        return false;
      }
      tok_.v = Value(d);
      i_ = j;
      return true;
    }
    // Three ways to quote, with no escapes: text holding one kind of quote has to be written with
    // another. In s the quotes are kept for messages, in v they are left out.
    if (c == '"' || c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const std::size_t e = t_.find(close, i_ + 1);
      if (e == std::string_view::npos) {
        error("text without its closing quote");
        return false;
      }
      tok_.k = Tok::Str;
      tok_.v = Value(std::string(t_.substr(i_ + 1, e - i_ - 1)));
      tok_.s = std::string(t_.substr(i_, e - i_ + 1));
      i_ = e + 1;
      return true;
    }
    if (c == '{') {
      const std::size_t e = t_.find('}', i_);
      if (e == std::string_view::npos) {
        error("date without its closing brace");
        return false;
      }
      std::string body = alltrim(t_.substr(i_ + 1, e - i_ - 1));
      tok_.k = Tok::LitV;
      tok_.s = std::string(t_.substr(i_, e - i_ + 1));
      i_ = e + 1;
      // Empty braces, or braces around blanks, stand for the empty date.
      if (body.empty()) {
        tok_.v = Value(Date());
        return true;
      }
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
      char extra = 0;
      // The count of converted items tells the forms apart: 3 is a date, 5 a time without seconds,
      // 6 a full time. In {^2024-03-05 12:30} n is 5 and se stays 0. A character after the seconds
      // fills extra and makes n 7, which matches no form.
      const int n = std::sscanf(body.c_str(), "^%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &se, &extra);
      if (n == 3 && is_valid_ymd(y, mo, d)) {
        tok_.v = Value(Date::ymd(y, mo, d));
        return true;
      }
      if ((n == 5 || n == 6) && is_valid_ymd(y, mo, d)) {
        const DateTime dt = DateTime::of(y, mo, d, h, mi, se);
        // A time from which no datetime can be made falls through to the error below.
        if (!dt.empty()) {
          tok_.v = Value(dt);
          return true;
        }
      }
      error("bad date " + tok_.s + " (write {^yyyy-mm-dd} or {^yyyy-mm-dd hh:mm:ss})");
      return false;
    }
    if (c == '.') {
      // .T. .F. .NULL. .AND. .OR. .NOT.
      const std::size_t e = t_.find('.', i_ + 1);
      if (e != std::string_view::npos) {
        const std::string w = upper(t_.substr(i_ + 1, e - i_ - 1));
        // Y and N are accepted as other spellings of T and F.
        if (w == "T" || w == "Y" || w == "F" || w == "N" || w == "NULL") {
          tok_.k = Tok::LitV;
          tok_.v = w == "NULL" ? Value() : Value(w == "T" || w == "Y");
          tok_.s = "." + w + ".";
          i_ = e + 1;
          return true;
        }
        if (w == "AND" || w == "OR" || w == "NOT") {
          tok_.k = Tok::Op;
          tok_.s = w;
          i_ = e + 1;
          return true;
        }
      }
      error("unexpected '.'");
      return false;
    }
    if (ident_char(c)) {
      std::size_t j = i_;
      while (j < t_.size() && ident_char(t_[j])) ++j;
      tok_.s = upper(t_.substr(i_, j - i_));
      // The three logical words work without dots too, so a field with one of these names cannot
      // be addressed. The text is upper-cased because function names are compared in capitals.
      tok_.k = (tok_.s == "AND" || tok_.s == "OR" || tok_.s == "NOT") ? Tok::Op : Tok::Ident;
      i_ = j;
      return true;
    }
    // Pairs are tried before single characters; otherwise <= would be read as < followed by a
    // stray = sign.
    static const char* const two[] = {"==", "<>", "!=", "<=", ">="};
    for (const char* o : two) {
      if (t_.substr(i_, 2) == o) {
        tok_.k = Tok::Op;
        tok_.s = o;
        i_ += 2;
        return true;
      }
    }
    if (std::strchr("+-*/%=#<>$!(),", c)) {
      tok_.k = Tok::Op;
      tok_.s = std::string(1, c);
      ++i_;
      return true;
    }
    error(std::string("unexpected character '") + c + "'");
    return false;
  }

  bool is_op(const char* o) const { return tok_.k == Tok::Op && tok_.s == o; }

  // One more level of recursion while parsing; false (with the error) past
  // the limit.  Every caller that gets true calls leave().
  bool enter() {
    // The outermost expression already takes one level, so 99 pairs of parentheses around a field
    // still fit and the hundredth fails.
    if (++nesting_ <= kMaxNesting) return true;
    // Undone here because a caller that gets false does not call leave().
    --nesting_;
    error("the expression is nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)");
    return false;
  }
  void leave() { --nesting_; }

  // Makes an inner node and sets its depth from the deepest argument. Null with the error set when
  // the tree would grow past the limit, which also bounds the recursion when the nodes are
  // released.
  NodeP make(Node::Kind k, std::string op, std::vector<NodeP> args) {
    int depth = 0;
    for (const auto& a : args) depth = std::max(depth, a->depth);
    if (depth + 1 > kMaxTreeDepth) {
      error("the expression has too many parts in a row (more than " + std::to_string(kMaxTreeDepth) + " deep)");
      return nullptr;
    }
    auto n = std::make_shared<Node>();
    n->kind = k;
    n->op = std::move(op);
    n->args = std::move(args);
    n->depth = depth + 1;
    return n;
  }

  static bool same(char a, char b) { return a == b || a == 'X' || b == 'X'; }

  // Lets a null from make() pass, so that making and checking can be written as one call.
  NodeP typed(NodeP n) {
    if (!n) return n;
    if (!check(*n)) return nullptr;
    return n;
  }

  // Type of operators and functions; fills n.type and n.width.
  bool check(Node& n) {
    auto ty = [&](std::size_t i) { return n.args[i]->type; };
    if (n.kind == Node::Un) {
      if (n.op == "-") {
        if (!same(ty(0), 'N')) return bad_type(n);
        n.type = 'N';
      } else {
        if (!same(ty(0), 'L')) return bad_type(n);
        n.type = 'L';
      }
      return true;
    }
    if (n.kind == Node::Bin) {
      // Evaluation calls accessors by the type of one side, so pairs that do not match have to be
      // turned away here. An X side is let through, since its value will be null and is caught
      // before any accessor is used.
      const char a = ty(0), b = ty(1);
      const std::string& o = n.op;
      if (o == "AND" || o == "OR") {
        if (!same(a, 'L') || !same(b, 'L')) return bad_type(n);
        n.type = 'L';
      } else if (o == "$") {
        if (!same(a, 'C') || !same(b, 'C')) return bad_type(n);
        n.type = 'L';
      } else if (o == "=" || o == "==" || o == "<>" || o == "#" || o == "!=" || o == "<" || o == "<=" || o == ">" ||
                 o == ">=") {
        // Date against datetime is refused as well, because cmp_values reads both sides by the
        // type of the left one.
        if (!same(a, b)) return bad_type(n);
        n.type = 'L';
      } else if (o == "+") {
        // At least one side must be known to be text. With two unknown sides the next branch
        // applies, so .NULL. + .NULL. has type N.
        if (same(a, 'C') && same(b, 'C') && (a == 'C' || b == 'C')) {
          n.type = 'C';
          const int wa = n.args[0]->width, wb = n.args[1]->width;
          // Joining keeps every character, so widths 10 and 5 give 15; one unknown width makes the
          // sum unknown.
          n.width = (wa >= 0 && wb >= 0) ? wa + wb : -1;
        } else if (same(a, 'N') && same(b, 'N')) {
          n.type = 'N';
        } else if ((a == 'D' || a == 'T') && same(b, 'N')) {
          n.type = a;
        } else if (same(a, 'N') && (b == 'D' || b == 'T')) {
          n.type = b;
        } else {
          return bad_type(n);
        }
      } else if (o == "-") {
        if (a == 'C' && same(b, 'C')) {
          n.type = 'C';
          const int wa = n.args[0]->width, wb = n.args[1]->width;
          // The sum holds for minus too, because evaluation moves trailing blanks to the end
          // instead of dropping them.
          n.width = (wa >= 0 && wb >= 0) ? wa + wb : -1;
        } else if ((same(a, 'N') && same(b, 'N')) || ((a == 'D' || a == 'T') && b == a)) {
          n.type = 'N';  // numbers, or the days between two dates
        } else if ((a == 'D' || a == 'T') && same(b, 'N')) {
          n.type = a;
        } else {
          return bad_type(n);
        }
      } else {  // * / %
        if (!same(a, 'N') || !same(b, 'N')) return bad_type(n);
        n.type = 'N';
      }
      return true;
    }
    return true;
  }

  bool bad_type(const Node& n) {
    error("operands of the wrong type for '" + n.op + "'");
    return false;
  }

  // Entry for a whole expression, used at the top, inside parentheses and for each argument, which
  // makes it the place where nesting is counted.
  NodeP parse_or() {
    if (!enter()) return nullptr;
    auto l = parse_or_inner();
    leave();
    return l;
  }
  // Loops instead of recursing, so operators of equal rank group from the left: a OR b OR c
  // becomes (a OR b) OR c.
  NodeP parse_or_inner() {
    auto l = parse_and();
    while (l && is_op("OR")) {
      if (!advance()) return nullptr;
      auto r = parse_and();
      if (!r) return nullptr;
      l = typed(make(Node::Bin, "OR", {l, r}));
    }
    return l;
  }
  NodeP parse_and() {
    auto l = parse_not();
    while (l && is_op("AND")) {
      if (!advance()) return nullptr;
      auto r = parse_not();
      if (!r) return nullptr;
      l = typed(make(Node::Bin, "AND", {l, r}));
    }
    return l;
  }
  // Binds looser than comparison, so NOT a = b means NOT (a = b). Repeated NOTs recurse and
  // therefore count as nesting.
  NodeP parse_not() {
    if (is_op("NOT") || is_op("!")) {
      if (!advance() || !enter()) return nullptr;
      auto a = parse_not();
      leave();
      if (!a) return nullptr;
      return typed(make(Node::Un, "NOT", {a}));
    }
    return parse_cmp();
  }
  // Takes one comparison at most; its result can be compared again only when put in parentheses.
  NodeP parse_cmp() {
    auto l = parse_add();
    if (!l) return nullptr;
    static const char* const ops[] = {"==", "=", "<>", "!=", "#", "<=", ">=", "<", ">", "$"};
    for (const char* o : ops) {
      if (is_op(o)) {
        if (!advance()) return nullptr;
        auto r = parse_add();
        if (!r) return nullptr;
        return typed(make(Node::Bin, o, {l, r}));
      }
    }
    return l;
  }
  NodeP parse_add() {
    auto l = parse_mul();
    while (l && (is_op("+") || is_op("-"))) {
      // Copied before advance(), which overwrites tok_.
      const std::string o = tok_.s;
      if (!advance()) return nullptr;
      auto r = parse_mul();
      if (!r) return nullptr;
      l = typed(make(Node::Bin, o, {l, r}));
    }
    return l;
  }
  NodeP parse_mul() {
    auto l = parse_unary();
    while (l && (is_op("*") || is_op("/") || is_op("%"))) {
      const std::string o = tok_.s;
      if (!advance()) return nullptr;
      auto r = parse_unary();
      if (!r) return nullptr;
      l = typed(make(Node::Bin, o, {l, r}));
    }
    return l;
  }
  // A sign binds tighter than * and /, so -a * b is (-a) * b. A plus sign leaves no node behind.
  NodeP parse_unary() {
    if (is_op("-") || is_op("+")) {
      const bool neg = tok_.s == "-";
      if (!advance() || !enter()) return nullptr;
      auto a = parse_unary();
      leave();
      if (!a) return nullptr;
      return neg ? typed(make(Node::Un, "-", {a})) : a;
    }
    return parse_primary();
  }

  // A text literal knows its width from the start; .NULL. gets type X.
  NodeP literal(const Value& v) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Lit;
    n->lit = v;
    n->type = v.is_null() ? 'X' : v.type_letter();
    if (v.is_text()) n->width = static_cast<int>(v.text().size());
    return n;
  }

  NodeP parse_primary() {
    if (tok_.k == Tok::Num || tok_.k == Tok::Str || tok_.k == Tok::LitV) {
      // The value has to be taken before advance() resets the token.
      auto n = literal(tok_.v);
      if (!advance()) return nullptr;
      return n;
    }
    if (is_op("(")) {
      if (!advance()) return nullptr;
      auto n = parse_or();
      if (!n) return nullptr;
      if (!is_op(")")) {
        error("')' expected");
        return nullptr;
      }
      if (!advance()) return nullptr;
      return n;
    }
    if (tok_.k == Tok::Ident) {
      const std::string name = tok_.s;
      const std::size_t pos = tok_.pos;
      if (!advance()) return nullptr;
      // The parenthesis decides between function and field, so a field may share its name with a
      // function.
      if (is_op("(")) return parse_call(name);
      const int fi = field_index(s_, name);
      if (fi < 0) {
        // Written straight to msg_ because tok_ is already past the name, and error() would report
        // the position of the next token.
        msg_ = "unknown field " + name + " at position " + std::to_string(pos + 1);
        return nullptr;
      }
      auto n = std::make_shared<Node>();
      n->kind = Node::Fld;
      n->field = fi;
      const Field& f = s_[static_cast<std::size_t>(fi)];
      // Numeric field types fold into N, and M is treated as text without a fixed width; other
      // letters are kept.
      n->type = f.is_numeric() ? 'N' : f.type == 'M' ? 'C' : f.type;
      n->width = f.type == 'C' ? f.width : -1;
      return n;
    }
    if (tok_.k == Tok::End) {
      error("the expression ends too early");
    } else {
      error("unexpected '" + tok_.s + "'");
    }
    return nullptr;
  }

  // Reads the arguments with tok_ on the opening parenthesis. A comma must be followed by another
  // argument, so F(1,) is an error.
  NodeP parse_call(const std::string& name) {
    if (!advance()) return nullptr;  // past "("
    std::vector<NodeP> args;
    if (!is_op(")")) {
      for (;;) {
        auto a = parse_or();
        if (!a) return nullptr;
        args.push_back(a);
        if (is_op(",")) {
          if (!advance()) return nullptr;
          continue;
        }
        break;
      }
    }
    if (!is_op(")")) {
      error("')' expected after the arguments of " + name);
      return nullptr;
    }
    if (!advance()) return nullptr;
    auto n = make(Node::Call, name, std::move(args));
    if (!n || !check_call(*n)) return nullptr;
    return n;
  }

  // A constant count argument (a width, a number of characters): false when
  // the argument is not a number literal.
  static bool constant(const NodeP& n, double& x) {
    if (n->kind != Node::Lit || !n->lit.is_number()) return false;
    x = n->lit.number();
    return true;
  }
  // The fixed width a constant count gives, -1 when it is not constant; a
  // constant beyond `most` is an error.
  bool const_width(Node& n, std::size_t arg, double least, double most, int& width) {
    double x = 0;
    width = -1;
    if (!constant(n.args[arg], x)) return true;
    // Checked as a double before the cast, since converting a number too large for int is
    // undefined. Fractions are cut, as in evaluation: a width of 12.7 gives 12.
    if (!(x <= most)) {
      error("argument " + std::to_string(arg + 1) + " of " + n.op + " is out of range (at most " +
            std::to_string(static_cast<long long>(most)) + ")");
      return false;
    }
    width = static_cast<int>(std::max(least, x));
    return true;
  }

  // Checks argument count and types of a known function and sets its result type and width. In
  // each branch arity() comes first, because want() and the lines after it index the arguments
  // without looking at their number.
  bool check_call(Node& n) {
    const std::string& f = n.op;
    const std::size_t k = n.args.size();
    auto arity = [&](std::size_t lo, std::size_t hi) {
      if (k < lo || k > hi) {
        error("wrong number of arguments for " + f);
        return false;
      }
      return true;
    };
    auto want = [&](std::size_t i, const char* types) {
      const char t = n.args[i]->type;
      if (t == 'X' || std::strchr(types, t)) return true;
      error("argument " + std::to_string(i + 1) + " of " + f + " has the wrong type");
      return false;
    };
    if (f == "UPPER" || f == "LOWER") {
      if (!arity(1, 1) || !want(0, "C")) return false;
      n.type = 'C';
      n.width = n.args[0]->width;
    } else if (f == "ALLTRIM" || f == "TRIM" || f == "RTRIM" || f == "LTRIM") {
      if (!arity(1, 1) || !want(0, "C")) return false;
      n.type = 'C';
    } else if (f == "LEFT" || f == "RIGHT") {
      if (!arity(2, 2) || !want(0, "C") || !want(1, "N")) return false;
      n.type = 'C';
    } else if (f == "SUBSTR") {
      if (!arity(2, 3) || !want(0, "C") || !want(1, "N") || (k == 3 && !want(2, "N"))) return false;
      n.type = 'C';
      if (k == 3) n.width = -1;
    } else if (f == "PADR" || f == "PADL") {
      if (!arity(2, 3) || !want(1, "N") || (k == 3 && !want(2, "C"))) return false;
      n.type = 'C';
      // The first argument may have any type, as evaluation turns it into text itself. A constant
      // width past the limit already fails here; a computed one gives null at evaluation.
      if (!const_width(n, 1, 0, kMaxPadWidth, n.width)) return false;
    } else if (f == "LEN" || f == "VAL") {
      if (!arity(1, 1) || !want(0, "C")) return false;
      n.type = 'N';
    } else if (f == "STR") {
      if (!arity(1, 3) || !want(0, "N") || (k > 1 && !want(1, "N")) || (k > 2 && !want(2, "N"))) return false;
      n.type = 'C';
      // Default and limits must agree with STR in eval_call: 10 when no width is given, otherwise
      // held to 1 to 255, so a constant 300 gives 255.
      n.width = 10;
      double w = 0;
      if (k > 1) n.width = constant(n.args[1], w) ? static_cast<int>(std::clamp(w, 1.0, 255.0)) : -1;
    } else if (f == "DTOS") {
      if (!arity(1, 1) || !want(0, "DT")) return false;
      n.type = 'C';
      n.width = 8;
    } else if (f == "TTOC") {
      double one = 0;
      // The style must be the literal 1. The message below is ignored if arity() or want() has
      // already set one.
      if (!arity(2, 2) || !want(0, "DT") || !constant(n.args[1], one) || one != 1) {
        error("TTOC is only known as TTOC(datetime, 1)");
        return false;
      }
      n.type = 'C';
      n.width = 14;
    } else if (f == "YEAR" || f == "MONTH" || f == "DAY") {
      if (!arity(1, 1) || !want(0, "DT")) return false;
      n.type = 'N';
    } else if (f == "INT" || f == "ABS") {
      if (!arity(1, 1) || !want(0, "N")) return false;
      n.type = 'N';
    } else if (f == "ROUND") {
      if (!arity(2, 2) || !want(0, "N") || !want(1, "N")) return false;
      n.type = 'N';
    } else if (f == "EMPTY" || f == "ISNULL") {
      if (!arity(1, 1)) return false;
      n.type = 'L';
    } else if (f == "NVL") {
      if (!arity(2, 2)) return false;
      if (!same(n.args[0]->type, n.args[1]->type)) {
        error("the arguments of NVL differ in type");
        return false;
      }
      // The type comes from whichever argument has a known one, so NVL(.NULL., 5) is N.
      n.type = n.args[0]->type == 'X' ? n.args[1]->type : n.args[0]->type;
    } else if (f == "IIF") {
      if (!arity(3, 3) || !want(0, "L")) return false;
      if (!same(n.args[1]->type, n.args[2]->type)) {
        error("the branches of IIF differ in type");
        return false;
      }
      n.type = n.args[1]->type == 'X' ? n.args[2]->type : n.args[1]->type;
      // Branches of different widths, such as "yes" and "no", leave the width unknown.
      if (n.args[1]->width == n.args[2]->width) n.width = n.args[1]->width;
    } else if (f == "BETWEEN") {
      if (!arity(3, 3)) return false;
      // The two bounds are compared with the first argument and not with each other, as evaluation
      // does.
      if (!same(n.args[0]->type, n.args[1]->type) || !same(n.args[0]->type, n.args[2]->type)) {
        error("the arguments of BETWEEN differ in type");
        return false;
      }
      n.type = 'L';
    } else if (f == "INLIST") {
      if (k < 2) {
        error("INLIST needs at least two arguments");
        return false;
      }
      for (std::size_t i = 1; i < k; ++i)
        if (!same(n.args[0]->type, n.args[i]->type)) {
          error("the arguments of INLIST differ in type");
          return false;
        }
      n.type = 'L';
    } else if (f == "DELETED") {
      if (!arity(0, 0)) return false;
      // Changing the kind lets eval_node answer straight from the record, without going through
      // eval_call.
      n.kind = Node::Del;
      n.type = 'L';
    } else if (f == "RECNO") {
      if (!arity(0, 0)) return false;
      n.kind = Node::Recno;
      n.type = 'N';
    } else {
      error("unknown function " + f);
      return false;
    }
    if (f == "LEFT" || f == "RIGHT") {
      // As wide as asked when the text is at least that wide.
      double x = 0;
      const int from = n.args[0]->width;
      // For text of width 10, a count of 3 gives 3, 20 gives 10 and 0 gives 0. Comparing before
      // the cast keeps huge constants from overflowing.
      if (from >= 0 && constant(n.args[1], x)) n.width = x <= 0 ? 0 : x >= from ? from : static_cast<int>(x);
    }
    return true;
  }

  std::string_view t_;
  const Structure& s_;
  std::size_t i_ = 0;
  Tok tok_;
  std::string msg_;
  int nesting_ = 0;
};

// ---- Evaluation -------------------------------------------------------------

int cmp_text(const std::string& a, const std::string& b) {
  // Shorter text compared as if padded with blanks.
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Order of two values as negative, zero or positive. The type of a selects the accessor for both,
// so callers must have ruled out nulls and mixed types.
int cmp_values(const Value& a, const Value& b) {
  switch (a.type()) {
    case ValueType::Character: return cmp_text(a.text(), b.text());
    case ValueType::Number: return a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
    case ValueType::Date: return a.date() < b.date() ? -1 : a.date() > b.date() ? 1 : 0;
    case ValueType::DateTime: return a.datetime() < b.datetime() ? -1 : a.datetime() > b.datetime() ? 1 : 0;
    case ValueType::Logical: return static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    default: return 0;
  }
}

// Equality for =, its negations and INLIST, the places where the exact setting matters; == and the
// ordering operators do not use it.
bool text_eq(const Value& a, const Value& b, bool exact) { return rt_text_equal(a.text(), b.text(), exact); }

// Year first and zero-filled, so the text sorts by date: 5 March 2024 gives 20240305. The empty
// date gives eight blanks, which keeps the width fixed.
std::string dtos(Date d) {
  if (d.empty()) return std::string(8, ' ');
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", d.year(), d.month(), d.day());
  return b;
}

// Cuts the fraction and holds the result within a billion either way, since casting a larger
// double to int is undefined. The negated tests also catch a value that is not a number, which
// gives the lower bound.
int to_int(const Value& v) {
  const double x = v.number();
  if (!(x > -1e9)) return -1000000000;
  if (!(x < 1e9)) return 1000000000;
  return static_cast<int>(x);
}

// One evaluation: the record, the comparison rule, and what is left of the
// text it may still make.
struct Eval {
  const RecordView& r;
  bool exact;
  // Starts at 64 times the widest pad. PADR, PADL and the joining of texts draw on it before they
  // build their result; a refused one yields null, which then travels up like any other null.
  std::size_t budget;
  // Takes n bytes of text from the budget; false (for good) when they are not
  // there, and the evaluation then answers null.
  bool spend(std::size_t n) {
    if (n > budget) {
      budget = 0;
      return false;
    }
    budget -= n;
    return true;
  }
};

Value eval_node(const Node& n, Eval& cx);

// Days or seconds to add, rounded; beyond the calendar (or not a number) a
// step that lands past its end.
std::int64_t date_step(double x) {
  if (!(std::fabs(x) <= kMaxDateStep))
    return x < 0 ? -static_cast<std::int64_t>(kMaxDateStep) : static_cast<std::int64_t>(kMaxDateStep);
  // Halves round away from zero: 1.5 becomes 2 and -1.5 becomes -2.
  return static_cast<std::int64_t>(std::llround(x));
}

// Runs a function that check_call has accepted, so argument counts and types are not tested again.
// IIF and INLIST come first because they evaluate their arguments themselves.
Value eval_call(const Node& n, Eval& cx) {
  const std::string& f = n.op;
  std::vector<Value> a;
  if (f == "IIF") {
    const Value c = eval_node(*n.args[0], cx);
    // Just the chosen branch is evaluated, so the other one costs no time or text budget. A null
    // condition takes the last argument.
    return eval_node(*n.args[(c.is_logical() && c.logical()) ? 1 : 2], cx);
  }
  if (f == "INLIST") {
    // One candidate at a time: a long list never holds all its values.
    const Value v = eval_node(*n.args[0], cx);
    if (v.is_null()) return Value();
    bool any_null = false, found = false;
    for (std::size_t i = 1; i < n.args.size(); ++i) {
      const Value w = eval_node(*n.args[i], cx);
      // A null candidate makes the whole answer null even after a match, as in INLIST(1, 1,
      // .NULL.), so the loop runs to the end instead of stopping at the match.
      if (w.is_null()) any_null = true;
      else if (!found) found = v.is_text() ? text_eq(v, w, cx.exact) : cmp_values(v, w) == 0;
    }
    return any_null ? Value() : Value(found);
  }
  a.reserve(n.args.size());
  for (const auto& x : n.args) a.push_back(eval_node(*x, cx));
  // These three give null a meaning of their own and must stay ahead of the loop that answers null
  // for any null argument.
  if (f == "ISNULL") return Value(a[0].is_null());
  if (f == "NVL") return a[0].is_null() ? a[1] : a[0];
  if (f == "EMPTY") return Value(!a[0].is_null() && a[0].is_empty());
  for (const auto& v : a)
    if (v.is_null()) return Value();
  if (f == "UPPER") return Value(upper(a[0].text()));
  if (f == "LOWER") return Value(lower(a[0].text()));
  if (f == "ALLTRIM") return Value(alltrim(a[0].text()));
  if (f == "TRIM" || f == "RTRIM") return Value(rtrim(a[0].text()));
  if (f == "LTRIM") return Value(ltrim(a[0].text()));
  if (f == "LEFT") {
    const int k = std::max(0, to_int(a[1]));
    return Value(a[0].text().substr(0, static_cast<std::size_t>(k)));
  }
  if (f == "RIGHT") {
    const std::string& s = a[0].text();
    const std::size_t k = static_cast<std::size_t>(std::max(0, to_int(a[1])));
    return Value(k >= s.size() ? s : s.substr(s.size() - k));
  }
  if (f == "SUBSTR") {
    const std::string& s = a[0].text();
    const int start = to_int(a[1]);
    // Positions count from 1: SUBSTR("abcdef", 3, 2) is "cd". A start outside the text gives empty
    // text, and the test also keeps substr from throwing.
    if (start < 1 || static_cast<std::size_t>(start) > s.size()) return Value(std::string());
    std::size_t len = std::string::npos;
    if (a.size() == 3) len = static_cast<std::size_t>(std::max(0, to_int(a[2])));
    return Value(s.substr(static_cast<std::size_t>(start - 1), len));
  }
  if (f == "PADR" || f == "PADL") {
    std::string s;
    if (a[0].is_text()) {
      s = a[0].text();
    } else if (a[0].is_number()) {
      s = format_plain(a[0].number());
    } else if (a[0].is_date()) {
      s = dtos(a[0].date());
    }
    const double want = a[1].number();
    // Tested as a double before the cast; the negated form also refuses a value that is not a
    // number.
    if (!(want <= kMaxPadWidth)) return Value();  // beyond what a text may take (or not a number)
    const std::size_t w = want > 0 ? static_cast<std::size_t>(want) : 0;
    if (!cx.spend(w)) return Value();
    // The first character of the third argument is the one used; without one, or with empty text,
    // it is a blank.
    const char fill = a.size() == 3 && !a[2].text().empty() ? a[2].text()[0] : ' ';
    if (f == "PADR") return Value(padr(s, w, fill));
    // Text that is too long keeps its left part: PADL("abc", 5, "0") gives 00abc, while
    // PADL("abcdef", 4) gives abcd.
    return Value(s.size() >= w ? s.substr(0, w) : std::string(w - s.size(), fill) + s);
  }
  if (f == "LEN") return Value(static_cast<double>(a[0].text().size()));
  if (f == "STR") {
    const int w = a.size() > 1 ? std::clamp(to_int(a[1]), 1, 255) : 10;
    const int d = a.size() > 2 ? std::clamp(to_int(a[2]), 0, 18) : 0;
    return Value(str_fixed(a[0].number(), w, d));
  }
  if (f == "VAL") {
    const std::string s = alltrim(a[0].text());
    char* end = nullptr;
    const double x = std::strtod(s.c_str(), &end);
    // Reads as far as a number goes: "12abc" gives 12, and text that does not begin with one gives
    // 0.
    return Value(end == s.c_str() ? 0.0 : x);
  }
  if (f == "DTOS") return Value(dtos(a[0].is_date() ? a[0].date() : a[0].datetime().date()));
  if (f == "TTOC") {
    const DateTime t = a[0].is_datetime() ? a[0].datetime() : DateTime::of(a[0].date());
    // Fourteen blanks match the fixed width that check_call promised.
    if (t.empty()) return Value(std::string(14, ' '));
    char b[24];
    std::snprintf(b, sizeof b, "%s%02d%02d%02d", dtos(t.date()).c_str(), t.hour(), t.minute(), t.second());
    return Value(std::string(b));
  }
  if (f == "YEAR" || f == "MONTH" || f == "DAY") {
    const Date d = a[0].is_date() ? a[0].date() : a[0].datetime().date();
    return Value(static_cast<double>(f == "YEAR" ? d.year() : f == "MONTH" ? d.month() : d.day()));
  }
  if (f == "INT") return Value(std::trunc(a[0].number()));
  if (f == "ABS") return Value(std::fabs(a[0].number()));
  if (f == "ROUND") return Value(round_decimal(a[0].number(), std::clamp(to_int(a[1]), -15, 15)));
  // Both bounds are included. Texts are compared with blank padding here, whatever the exact
  // setting.
  if (f == "BETWEEN") return Value(cmp_values(a[0], a[1]) >= 0 && cmp_values(a[0], a[2]) <= 0);
  // Every name check_call accepts is handled above; a new function has to be added in both places.
  return Value();
}

// Computes one node and, through it, its subtree. The recursion is as deep as the tree, which
// make() has limited.
Value eval_node(const Node& n, Eval& cx) {
  switch (n.kind) {
    case Node::Lit: return n.lit;
    case Node::Fld:
      // A record without values, or with fewer than the structure had, reads as null in the
      // missing fields.
      if (!cx.r.values || static_cast<std::size_t>(n.field) >= cx.r.values->size()) return Value();
      return (*cx.r.values)[static_cast<std::size_t>(n.field)];
    case Node::Recno: return Value(static_cast<double>(cx.r.recno));
    case Node::Del: return Value(cx.r.deleted);
    case Node::Call: return eval_call(n, cx);
    case Node::Un: {
      const Value a = eval_node(*n.args[0], cx);
      if (a.is_null()) return Value();
      if (n.op == "-") return Value(-a.number());
      return Value(!a.logical());
    }
    case Node::Bin: break;
  }
  const std::string& o = n.op;
  // Null means unknown here: .F. AND .NULL. is false and .T. OR .NULL. is true, but .T. AND .NULL.
  // is null. The right side is skipped when the left one settles the answer.
  if (o == "AND" || o == "OR") {
    const Value a = eval_node(*n.args[0], cx);
    if (a.is_logical()) {
      if (o == "AND" && !a.logical()) return Value(false);
      if (o == "OR" && a.logical()) return Value(true);
    }
    const Value b = eval_node(*n.args[1], cx);
    if (b.is_logical()) {
      if (o == "AND" && !b.logical()) return Value(false);
      if (o == "OR" && b.logical()) return Value(true);
    }
    if (a.is_null() || b.is_null()) return Value();
    return Value(o == "AND" ? (a.logical() && b.logical()) : (a.logical() || b.logical()));
  }
  const Value a = eval_node(*n.args[0], cx);
  const Value b = eval_node(*n.args[1], cx);
  // From here on a null on either side makes the result null, so the lines below can use the
  // accessors directly.
  if (a.is_null() || b.is_null()) return Value();
  // True when the left text occurs inside the right one; empty text is found in any text.
  if (o == "$") return Value(b.text().find(a.text()) != std::string::npos);
  if (o == "=" || o == "<>" || o == "#" || o == "!=") {
    const bool eq = a.is_text() ? text_eq(a, b, cx.exact) : cmp_values(a, b) == 0;
    return Value(o == "=" ? eq : !eq);
  }
  // Compares text byte for byte including its length, so "ab" == "ab " is false although <= and >=
  // both hold for that pair.
  if (o == "==") return Value(a.is_text() ? a.text() == b.text() : cmp_values(a, b) == 0);
  if (o == "<") return Value(cmp_values(a, b) < 0);
  if (o == "<=") return Value(cmp_values(a, b) <= 0);
  if (o == ">") return Value(cmp_values(a, b) > 0);
  if (o == ">=") return Value(cmp_values(a, b) >= 0);
  // Charged before the joined text is built, so a refused join allocates nothing.
  if (a.is_text() && (o == "+" || o == "-") && !cx.spend(a.text().size() + b.text().size())) return Value();
  if (o == "+") {
    if (a.is_text()) return Value(a.text() + b.text());
    if (a.is_number() && b.is_number()) return Value(a.number() + b.number());
    // The number may stand on either side of the plus; dv is the date or datetime, and the step
    // counts days for the first and seconds for the second.
    const Value& dv = a.is_number() ? b : a;
    const std::int64_t k = date_step(a.is_number() ? a.number() : b.number());
    if (dv.is_date()) return Value(dv.date().add_days(k));
    return Value(dv.datetime().add_seconds(k));
  }
  if (o == "-") {
    if (a.is_text()) {
      // Trailing blanks of the left text move to the end: "ab  " - "cd" gives "abcd  ", as long as
      // both texts together.
      const std::string l = rtrim(a.text());
      return Value(l + b.text() + std::string(a.text().size() - l.size(), ' '));
    }
    if (a.is_number()) return Value(a.number() - b.number());
    // With an empty date on either side the difference is 0 instead of a day count.
    if (a.is_date() && b.is_date())
      return (a.date().empty() || b.date().empty()) ? Value(0.0) : Value(static_cast<double>(a.date().minus(b.date())));
    if (a.is_datetime() && b.is_datetime()) return Value(static_cast<double>(a.datetime().minus(b.datetime())));
    const std::int64_t k = date_step(b.number());
    if (a.is_date()) return Value(a.date().add_days(-k));
    return Value(a.datetime().add_seconds(-k));
  }
  if (o == "*") return Value(a.number() * b.number());
  // Division by zero gives null rather than infinity, and so does the remainder below.
  if (o == "/") return b.number() == 0 ? Value() : Value(a.number() / b.number());
  // The remainder takes the sign of the left number: -7 % 3 is -1.
  if (o == "%") return b.number() == 0 ? Value() : Value(std::fmod(a.number(), b.number()));
  return Value();
}

}  // namespace

// The text is copied into the result because the parser merely borrows it. The exact flag is fixed
// here for all later evaluations.
Result<Expr> Expr::compile(std::string_view text, const Structure& s, bool exact) {
  Parser p(text, s);
  auto root = p.parse();
  if (!root) return root.error();
  Expr e;
  e.root_ = root.value();
  e.text_ = std::string(text);
  e.exact_ = exact;
  return e;
}

// An Expr without a tree reports type X and width -1, the same answers as for a result that is not
// known.
char Expr::type() const { return root_ ? root_->type : 'X'; }
int Expr::width() const { return root_ ? root_->width : -1; }

// Each call starts with the full text budget, so one costly record does not affect the next. The
// tree is only read.
Value Expr::eval(const RecordView& r) const {
  if (!root_) return Value();
  Eval cx{r, exact_, kEvalBudget};
  return eval_node(*root_, cx);
}

// For use as a condition: null and results that are not logical count as false.
bool Expr::test(const RecordView& r) const {
  const Value v = eval(r);
  return v.is_logical() && v.logical();
}

}  // namespace vt::lt
