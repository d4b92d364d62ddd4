// Shared pieces of the Office library (private).
#pragma once

#include <string>
#include <string_view>

#include "vt/status.h"
#include "vt/ui.h"
#include "vt/value.h"
#include "vt/workbook/status.h"

namespace vt::office::detail {

// A plain message box (no title unless given) with the run time's text.
void plain_box(std::string_view text, std::string_view title = "", ui::Icon icon = ui::Icon::None);
// The text of a Value argument ("" for anything but text) and whether an
// argument was given (not null, not empty text).
std::string text_of(const Value& v);
bool given(const Value& v);
// A whole number argument: the value when it is a number of at least 1,
// else the fallback.
int positive_or(const Value& v, int fallback);
// An Error from a workbook status and its detail.
Error workbook_error(wb::Status s, const std::string& what, const std::string& detail);
// The path with the current folder in front when it is relative.
std::string absolute(const std::string& path);
// The last path component.
std::string base_name(const std::string& path);
// Whether the last path component holds a point.
bool has_point(const std::string& path);
// The lower-case extension of the last path component, without its point.
std::string extension(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace vt::office::detail
