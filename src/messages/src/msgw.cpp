/*
 * Turns values into message text and shows it in the status bar, in a one-row message window or in
 * a message box, and draws borders around areas of a window. A message goes to the status bar
 * unless a wait or message window is in front or the reorganisation window exists; then it goes
 * through the window path. Borders are first worked out as a list of strokes in character cells
 * and then drawn in the front window. The registration at the end makes these functions callable
 * by name, filling in arguments that the caller left out.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/latin1.h"
#include "vt/messages/errtrap.h"
#include "vt/messages/messages.h"
#include "vt/numfmt.h"
#include "vt/registry.h"

namespace vt {

std::string message_text(const Value& message) {
  switch (message.type()) {
    case ValueType::Character: return message.text();
    case ValueType::Date: return dtoc(message.date(), rt().set);
    case ValueType::DateTime: return ttoc(message.datetime(), rt().set);
    case ValueType::Number: return str_fixed(message.number(), 10, 2, rt().set.point);
    case ValueType::Logical: return message.logical() ? ".T." : ".F.";
    // A value of another type gives an empty text, so passing one to qo_msgw clears the message.
    default: return "";
  }
}

void qo_msgw(const Value& message) {
  const std::string text = rtrim(message_text(message));
  Windows& w = windows();
  const std::string front = w.front();
  // The front window may be a hidden one: show_and_wait activates the message window hidden just
  // before calling here, and this test then sends its text to qo_rmsgw, which makes the window
  // visible.
  if (iequals(front, kWaitWindow) || iequals(front, kMessageWindow) || w.exists(kReorgWindow)) {
    qo_rmsgw(text);
    return;
  }
  // Must be read before qotb_create, after which a bar is there in either case. A hidden bar is
  // shown again only for a non-empty text, so clearing the message does not bring it back.
  const bool existed = qotb() != nullptr;
  auto bar = qotb_create();  // created bars are shown
  if (existed && !bar->visible() && !text.empty()) bar->ShowSB();
  bar->SetMessageValue(text);
}

// The title is that of the front window when it has one, otherwise the main title. Ok is the only
// button, so the answer is dropped.
void qo_errmw(const Value& message) {
  ui::MessageBox box;
  box.text = message_text(message);
  box.title = windows().output_title();
  box.buttons = ui::Buttons::Ok;
  box.icon = ui::Icon::Exclamation;
  (void)ui::current().message_box(box);
}

void qo_rmsgw(std::string_view text) {
  Windows& w = windows();
  const double len = static_cast<double>(text.size());
  // Centres the text: 20 characters on 80 columns start at column 30. A text wider than the screen
  // starts at column 0.
  const double col = std::max(0.0, std::floor((main_cols() - len) / 2));
  if (w.exists(kReorgWindow)) {
    w.write_line(kReorgWindow, text);
    return;
  }
  const RtWindow* msg = w.find(kMessageWindow);
  // A message window inside the wait window keeps its layout whatever the text's length. Without a
  // wait window it is widened when needed: 20 characters take 24 columns, so the one-column window
  // of show_and_wait is laid out anew here.
  const bool redefine = !msg || (!w.exists(kWaitWindow) && msg->layout.cols < len + 4);
  if (redefine) {
    ui::WindowLayout s;
    s.name = std::string(kMessageWindow);
    s.rows = 1;
    s.cols = len + 4;
    s.row = std::max(0.0, std::floor(main_rows() / 2) - 1);
    s.col = col;
    s.font = "MS Sans Serif";
    s.font_size = 8;
    s.bold = true;
    s.fg = {0, 0, 0};
    s.bg = {255, 255, 255};
    w.define(s);
  }
  w.activate(kMessageWindow);
  w.write_line(kMessageWindow, " " + std::string(text));
}

// "SET", in any case and with blanks around it, opens the wait window and defines the message
// window inside it; any other text closes both.
void qoauxwin(std::string_view what) {
  Windows& w = windows();
  if (iequals(alltrim(what), "SET")) {
    const double mid_row = std::floor(main_rows() / 2), mid_col = std::floor(main_cols() / 2);
    ui::WindowLayout wait;
    wait.name = std::string(kWaitWindow);
    wait.rows = 5;
    wait.cols = 50;
    wait.row = std::max(0.0, mid_row - 6);
    wait.col = std::max(0.0, mid_col - 25);
    wait.font = "MS Sans Serif";
    wait.font_size = 8;
    wait.bold = true;
    wait.fg = {0, 0, 0};
    wait.bg = {192, 192, 192};
    w.define(wait);
    // The border below is drawn in the front window, so the wait window has to be activated first.
    w.activate(kWaitWindow);
    qo_bordw(1, 1, wait.rows - 2, wait.cols - 2, Value("RGB(0,0,0,192,192,192)"), false, "3D");
    ui::WindowLayout msg = wait;
    msg.name = std::string(kMessageWindow);
    msg.parent = std::string(kWaitWindow);
    msg.rows = 1;
    msg.cols = 43;
    // With 5 rows this is 5 / 2 - 0.5 = 2, the middle row counted from 0.
    msg.row = wait.rows / 2 - 0.5;
    msg.col = 3;
    msg.bg = {255, 255, 255};
    // Defined but not activated: the wait window stays in front, and the first message activates
    // and shows this one.
    w.define(msg);
    return;
  }
  w.release(kMessageWindow);
  w.release(kWaitWindow);
}

// Reads a colour number or a text "RGB(r,g,b)" or "RGB(r,g,b,r,g,b)". On false, fg and bg are left
// as they were.
bool parse_colour(const Value& colour, ui::Rgb& fg, ui::Rgb& bg) {
  if (colour.is_number()) {
    const double n = colour.number();
    // Written as a negated range so that NaN is refused too, before the conversion to long.
    if (!(n >= 0 && n <= 16777215)) return false;
    const long v = static_cast<long>(n);
    // Red is the lowest byte: 255 is pure red, 65280 pure green and 16711680 pure blue.
    fg = {static_cast<int>(v & 255), static_cast<int>((v >> 8) & 255), static_cast<int>((v >> 16) & 255)};
    bg = fg;
    return true;
  }
  if (!colour.is_text()) return false;
  const std::string t = upper(alltrim(colour.text()));
  if (t.size() < 5 || t.compare(0, 3, "RGB") != 0) return false;
  std::size_t i = 3;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i >= t.size() || t[i] != '(') return false;
  ++i;
  std::vector<int> n;
  for (;;) {
    while (i < t.size() && t[i] == ' ') ++i;
    const std::size_t b = i;
    while (i < t.size() && is_digit(t[i]) && i - b < 4) ++i;
    if (i == b) return false;
    // At most four digits were taken, so stoi cannot overflow; "0255" passes, while a fifth digit
    // fails the comma test below.
    const int v = std::stoi(t.substr(b, i - b));
    if (v > 255) return false;
    n.push_back(v);
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size()) return false;
    if (t[i] == ')') break;
    if (t[i] != ',') return false;
    ++i;
  }
  if (i + 1 != t.size()) return false;
  if (n.size() != 3 && n.size() != 6) return false;
  fg = {n[0], n[1], n[2]};
  // Three numbers set both colours alike; with six, the last three are the background.
  bg = n.size() == 6 ? ui::Rgb{n[3], n[4], n[5]} : fg;
  return true;
}

// Only computes the strokes and the fill; qo_bordw draws them. Positions are in cells, and the
// border lies just outside the given area.
ui::Drawing border_drawing(double t, double l, double height, double width, const Value& colour, bool fill,
                           std::string_view type, int pen) {
  // One pixel measured in cells: with qosx 8, X is 0.125. A size of zero or less counts as 1,
  // which avoids a division by zero.
  const double X = 1.0 / (rt().qosx > 0 ? rt().qosx : 1);
  const double Y = 1.0 / (rt().qosy > 0 ? rt().qosy : 1);
  // The last pixel inside the area: l 1, width 48 and X 0.125 give 48.875.
  const double r = l + width - X;
  const double b = t + height - Y;
  ui::Rgb fg{0, 0, 0}, bg{255, 255, 255};
  if (!parse_colour(colour, fg, bg)) {
    // A colour that cannot be read becomes black on black, so a filled area is then black, not the
    // white set above.
    fg = {0, 0, 0};
    bg = fg;
  }
  constexpr ui::Rgb white{255, 255, 255}, dark{128, 128, 128}, light{192, 192, 192}, black{0, 0, 0};

  ui::Drawing d;
  if (fill) {
    d.fill = true;
    d.fill_top = t - 2 * Y;
    d.fill_left = l - 2 * X;
    d.fill_bottom = b + 3 * Y;
    d.fill_right = r + 3 * X;
    d.fill_colour = bg;
  }
  auto line = [&d](double r1, double c1, double r2, double c2, ui::Rgb c, int p = 1) {
    d.strokes.push_back({r1, c1, r2, c2, c, p});
  };
  const std::string ty = upper(alltrim(type));
  if (ty == "3D") {
    // Filled, the dark lines lie at the top and left and the bright ones at the bottom and right,
    // which looks sunken. Unfilled, each dark line has a white one a pixel further down or right,
    // which looks like a groove. The strokes ignore the colour argument.
    if (fill) {
      line(t - 2 * Y, l - 2 * X, t - 2 * Y, r + 2 * X, dark);   // top outer
      line(t - 2 * Y, l - 2 * X, b + 2 * Y, l - 2 * X, dark);   // left outer
      line(b + 2 * Y, l - 2 * X, b + 2 * Y, r + 3 * X, white);  // bottom outer
      line(t - 2 * Y, r + 2 * X, b + 3 * Y, r + 2 * X, white);  // right outer
      line(t - Y, l - X, t - Y, r + X, black);                  // top inner
      line(t - Y, l - X, b + Y, l - X, black);                  // left inner
      line(b + Y, l - X, b + Y, r + 2 * X, light);              // bottom inner
      line(t - Y, r + X, b + 2 * Y, r + X, light);              // right inner
    } else {
      line(t - 2 * Y, l - 2 * X, t - 2 * Y, r + 2 * X, dark);  // top outer
      line(t - 2 * Y, l - 2 * X, b + 2 * Y, l - 2 * X, dark);  // left outer
      line(b + Y, l, b + Y, r + 2 * X, dark);                  // bottom inner
      line(t, r + X, b + 2 * Y, r + X, dark);                  // right inner
      line(b + 2 * Y, l - X, b + 2 * Y, r + 3 * X, white);     // bottom outer
      line(t - Y, r + 2 * X, b + 2 * Y, r + 2 * X, white);     // right outer
      line(t - Y, l - X, t - Y, r + 2 * X, white);             // top inner
      line(t - Y, l - X, b + 2 * Y, l - X, white);             // left inner
    }
  } else if (ty == "SINGLE") {
    // A pen below one pixel is drawn as one pixel.
    const int p = std::clamp(pen, 1, 6);
    const double px = (p - 1) / (rt().qosx > 0 ? rt().qosx : 1);
    const double py = (p - 1) / (rt().qosy > 0 ? rt().qosy : 1);
    line(t - 2 * Y, l - 2 * X, t - 2 * Y, r + 2 * X, fg, p);
    line(t - 2 * Y, l - 2 * X, b + 2 * Y, l - 2 * X, fg, p);
    line(b + 2 * Y - py, l - 2 * X, b + 2 * Y - py, r + 3 * X, fg, p);
    line(t - 2 * Y, r + 2 * X - px, b + 2 * Y, r + 2 * X - px, fg, p);
  }
  // A type other than "3D" or "SINGLE" adds no stroke, leaving at most the fill.
  return d;
}

void qo_bordw(double top, double left, double height, double width, const Value& colour, bool fill,
              std::string_view type, int pen) {
  const ui::Drawing d = border_drawing(top, left, height, width, colour, fill, type, pen);
  ui::current().window_draw(windows().front(), d);
}

namespace {
Value arg(const Args& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }
// The default also replaces an argument that is not a number.
double num(const Args& a, std::size_t i, double dflt = 0) {
  return i < a.size() && a[i].is_number() ? a[i].number() : dflt;
}
}  // namespace

void register_message_handlers() {
  HandlerRegistry& h = handlers();
  h.add("qo_msgw", [](Args& a) {
    qo_msgw(arg(a, 0));
    return Value();
  });
  h.add("qo_errmw", [](Args& a) {
    qo_errmw(arg(a, 0));
    return Value();
  });
  h.add("qo_rmsgw", [](Args& a) {
    // Unlike the C++ function, the registered one takes a value of any type and turns it into text
    // first.
    qo_rmsgw(message_text(arg(a, 0)));
    return Value();
  });
  h.add("qoauxwin", [](Args& a) {
    qoauxwin(arg(a, 0).text());
    return Value();
  });
  h.add("qo_bordw", [](Args& a) {
    qo_bordw(num(a, 0), num(a, 1), num(a, 2), num(a, 3), arg(a, 4), arg(a, 5).logical(), arg(a, 6).text(),
             static_cast<int>(num(a, 7, 1)));
    return Value();
  });
  h.add("qo_errw", [](Args& a) {
    const TrapAction act = qo_errw(static_cast<int>(num(a, 0)), arg(a, 1).text());
    // Callers by name get the enumerator's number, so reordering TrapAction changes what they see.
    return Value(static_cast<double>(static_cast<int>(act)));
  });
}

}  // namespace vt
