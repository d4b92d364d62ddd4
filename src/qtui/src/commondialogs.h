// The common dialogs of the Qt interface (file, folder, colour, font, a
// choice among items), used by QtUi.  Every dialog is Qt's own widget
// dialog (never the platform's native one, so that it looks and behaves the
// same everywhere and tests can drive it), modal over `parent`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vt/ui.h"

class QDialog;
class QWidget;

namespace vt::qtui::dialogs {

struct Context {
  QWidget* parent = nullptr;
  bool interactive = true;
  // Called once the dialog is on the screen (tests fill it in and accept).
  std::function<void(QDialog&)> hook;
};

std::optional<std::string> choose_file(const Context& c, const ui::FileRequest& request);
std::optional<std::string> choose_folder(const Context& c, std::string_view start, std::string_view caption);
std::optional<ui::Rgb> choose_colour(const Context& c, ui::Rgb start);
std::optional<ui::FontChoice> choose_font(const Context& c, const ui::FontChoice& start);
std::optional<int> choose_item(const Context& c, const ui::ChoiceRequest& request);

// The Qt name filter of one entry: "Text (*.[tT][xX][tT])": letter case
// does not matter, whatever the file system does.
std::string name_filter(const ui::FileFilter& filter);

}  // namespace vt::qtui::dialogs
