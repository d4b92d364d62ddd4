/*
 * Keeps one shared image list in the run time state and offers plain functions over it.
 * iniciarIconos has to run first, to build and store the list. The others fetch it on each call
 * and, when it is missing, answer with an empty result or do nothing.
 */
#include "vt/components/icons.h"

#include "vt/context.h"
#include "vt/kernel/containers.h"
#include "vt/latin1.h"
#include "vt/registry.h"

namespace vt {

std::shared_ptr<imagelist> iniciarIconos() {
  auto list = std::make_shared<imagelist>();
  rt().qoimagelist = Value(ObjectRef(list));
  return list;
}

std::shared_ptr<imagelist> getImageList() { return rt().qoimagelist.object_as<imagelist>(); }

void getIconos(std::shared_ptr<array>& icons, int& count, const Value& include_tmp) {
  count = 0;
  auto list = getImageList();
  const int n = list ? list->count() : 0;
  // One row more than the images, so the array has a row even with no list.
  icons = xarray(n + 1, 1);
  if (!list) return;
  const bool all = !include_tmp.is_empty();
  for (const auto& img : list->images()) {
    // Composites carry a tag, so they are listed only on request.
    if (!all && !img.tag.empty()) continue;
    (void)icons->set(++count, 1, Value(img.key));
  }
}

std::string getIcono(std::string_view key) {
  auto list = getImageList();
  return list ? list->getimage(key) : std::string();
}

int existeIcono(std::string_view key) {
  auto list = getImageList();
  return list && list->existsimage(rtrim(key)) ? 1 : 0;
}

void overlay(std::string_view background, std::string_view foreground) {
  auto list = getImageList();
  if (!list) return;
  const std::string bg = alltrim(background), fg = alltrim(foreground);
  (void)list->overlay(bg, fg, bg + "." + fg);
}

void register_component_handlers() {
  handlers().add("imagelist", [](Args&) { return Value(ObjectRef(std::make_shared<imagelist>())); });
}

}  // namespace vt
