// The pictures of the shared icon list (vt/components/imagelist.h) on the
// Qt host: a key's picture made from the list's description of it, 16 x 16
// pixels (the size of the list's small icons; pictures of another size are
// scaled), a composite drawn as its foreground over its background.
// Pictures are cached by what they are made of, so a list made again or a
// composite made later never shows a stale picture.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <string_view>

namespace vt {
class imagelist;
}

namespace vt::qtcomponents {

inline constexpr int kIconSize = 16;

// The picture of an image that exists in the list; a null pixmap for a key
// the list does not hold, or a picture file that cannot be read.
QPixmap pixmap(const imagelist& list, std::string_view key);
// The icon that shows for a key: the list's getimage() (which may compose a
// dotted key, or fall back to "none"), then its picture.
QIcon icon(imagelist& list, std::string_view key);
// The same on the global qoimagelist; a null icon when there is none.
QIcon icon(std::string_view key);

}  // namespace vt::qtcomponents
