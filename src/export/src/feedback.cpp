#include "internal.h"
#include "vt/messages/messages.h"

namespace vt::xp::detail {

// Progress goes to the message line through qo_msgw (the status line, or the
// message window while one is up); boxes carry their own icon and title.
void say(std::string_view text) { qo_msgw(Value(std::string(text))); }

ui::Answer box(std::string_view text, ui::Icon icon, std::string_view title) {
  ui::MessageBox b;
  b.text = std::string(text);
  b.title = std::string(title);
  b.icon = icon;
  return ui::current().message_box(b);
}

}  // namespace vt::xp::detail
