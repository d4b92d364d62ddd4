// Icons by key for the Qt host's lists (the list box's item icons).  The
// controls keep icon keys; the host asks the provider for the picture of a
// key when it draws an item.  Without a provider, or for a key it does not
// know, the item has no icon.
#pragma once

#include <QIcon>

#include <functional>
#include <string_view>

namespace vt::qtforms {

using IconProvider = std::function<QIcon(std::string_view key)>;

// Installs the provider (an empty function removes it).
void set_icon_provider(IconProvider provider);
// The icon of a key (a null icon when there is none).
QIcon icon_for(std::string_view key);

}  // namespace vt::qtforms
