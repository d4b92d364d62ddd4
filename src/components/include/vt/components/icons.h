// The kernel's procedures over the shared icon list (the global
// qoimagelist, vt/components/imagelist.h).  Without a list they do nothing
// and answer empty values.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vt/components/imagelist.h"
#include "vt/value.h"

namespace vt {

class array;

// Creates the global qoimagelist as a new list of the delivered icons
// (replacing one that exists) and answers it.
std::shared_ptr<imagelist> iniciarIconos();
// The global list, or null when none was created.
std::shared_ptr<imagelist> getImageList();
// `icons` becomes a new array of one column and count + 1 rows holding, in
// order, the key of every image with an empty tag (of every image when
// `include_tmp` is not empty); `count` the number of keys stored.
void getIconos(std::shared_ptr<array>& icons, int& count, const Value& include_tmp = Value());
// The key of the image that shows for `key` (imagelist::getimage); "" when
// there is no list.
std::string getIcono(std::string_view key);
// 1 when the list holds the key (trailing blanks removed), else 0.
int existeIcono(std::string_view key);
// Composes the trimmed foreground over the trimmed background under the key
// background + "." + foreground, when the list exists.
void overlay(std::string_view background, std::string_view foreground);

// Registers the named handlers through which the start-up reaches this
// library ("imagelist": creates the shared list).  Programs that link the
// components call it before the start-up prologue.
void register_component_handlers();

}  // namespace vt
