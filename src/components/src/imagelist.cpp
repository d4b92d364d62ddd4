/*
 * Holds pictures by key: files from the icon folder, files loaded later, and composites of two
 * pictures already held. The constructor scans the folder once and puts "none" in front; after
 * that loadimage and overlay check their arguments and pass through add, which also moves the
 * version on. Files are accepted by their first bytes. Neither loadimage nor overlay replaces a
 * key that is taken, and getimage falls back to "none".
 */
#include "vt/components/imagelist.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "vt/log.h"
#include "vt/settings.h"

#ifndef VT_ICONS_INSTALL_DIR
#define VT_ICONS_INSTALL_DIR ""
#endif
#ifndef VT_ICONS_SOURCE_DIR
#define VT_ICONS_SOURCE_DIR ""
#endif

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNone = "none";
constexpr std::string_view kTmp = "tmp";

void refuse(const std::string& what) { log::warn("imagelist: " + what); }

}  // namespace

// The setting is taken as given; the next two places count only when they are real folders, and
// the source folder is the last resort.
std::string icon_folder() {
  if (auto s = settings().get("ui.icons"); s && !s->empty()) return *s;
  std::error_code ec;
  // Beside the program: <prefix>/bin/program and <prefix>/share/veltrana/icons.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = exe.parent_path().parent_path() / "share" / "veltrana" / "icons";
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  std::string installed = VT_ICONS_INSTALL_DIR;
  if (!installed.empty() && fs::is_directory(installed, ec)) return installed;
  return VT_ICONS_SOURCE_DIR;
}

bool is_picture_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char b[256] = {};
  in.read(b, sizeof b);
  // A file shorter than the buffer gives a shorter view, so the zeros after its end are never
  // compared.
  const std::string_view h(b, static_cast<std::size_t>(in.gcount()));
  auto starts = [&](std::string_view sig) { return h.substr(0, sig.size()) == sig; };
  // The signature that holds zero bytes is built with its length, because a plain literal would
  // stop at the first zero.
  if (starts("\x89PNG\r\n\x1a\n") || starts("GIF87a") || starts("GIF89a") || starts("\xFF\xD8\xFF") || starts("BM") ||
      starts(std::string_view("\0\0\1\0", 4)) || starts("/* XPM */"))
    return true;
  // SVG: an XML text whose first element is svg.
  const auto svg = h.find("<svg");
  // The opening tag has to lie within the 256 bytes read.
  return svg != std::string_view::npos && (starts("<?xml") || starts("<svg") || starts("<!--"));
}

imagelist::imagelist() : imagelist(icon_folder()) {}

imagelist::imagelist(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  if (!folder.empty()) {
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (!e.is_regular_file(ec) || e.path().extension() != ".png") continue;
      files.emplace_back(e.path().stem().string(), e.path().string());
    }
    if (ec) refuse("cannot read the icon folder " + folder + ": " + ec.message());
  }
  // Directory order is not fixed; sorting makes the order of the images follow their keys.
  std::sort(files.begin(), files.end());
  // "none" first: it exists whatever the folder holds.
  auto none = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first == kNone; });
  if (none != files.end() && is_picture_file(none->second))
    add({std::string(kNone), "", Kind::File, none->second, {}, {}});
  else add({std::string(kNone), "", Kind::Blank, {}, {}, {}});
  for (const auto& [key, path] : files) {
    if (key == kNone) continue;
    if (!is_picture_file(path)) {
      refuse("not a picture: " + path);
      continue;
    }
    add({key, "", Kind::File, path, {}, {}});
  }
}

void imagelist::add(Image img) {
  images_.push_back(std::move(img));
  ++version_;
}

// The pointer leads into images_, so use it before the next add.
const imagelist::Image* imagelist::find(std::string_view key) const {
  for (const auto& i : images_)
    if (i.key == key) return &i;
  return nullptr;
}

bool imagelist::existsimage(std::string_view key) const { return find(key) != nullptr; }

bool imagelist::loadimage(std::string_view key, const std::string& path) {
  if (key.empty()) {
    refuse("an image needs a key (" + path + ")");
    return false;
  }
  if (existsimage(key)) {
    refuse("the key " + std::string(key) + " is taken; " + path + " not loaded");
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || !is_picture_file(path)) {
    refuse("not a picture file: " + path);
    return false;
  }
  add({std::string(key), "", Kind::File, path, {}, {}});
  return true;
}

bool imagelist::overlay(std::string_view background, std::string_view foreground, std::string_view newkey) {
  // A taken key returns false with no warning, unlike a missing part.
  if (newkey.empty() || existsimage(newkey)) return false;
  if (!existsimage(background) || !existsimage(foreground)) {
    refuse("cannot compose " + std::string(newkey) + ": image " +
           std::string(existsimage(background) ? foreground : background) + " not found");
    return false;
  }
  add({std::string(newkey), std::string(kTmp), Kind::Composite, {}, std::string(background), std::string(foreground)});
  return true;
}

std::string imagelist::getimage(std::string_view key) {
  if (existsimage(key)) return std::string(key);
  // The first dot splits the key: "folder.lock" composes "lock" over "folder" and is stored under
  // the full key, so the next request finds it at once.
  const auto dot = key.find('.');
  if (dot != std::string_view::npos) {
    const auto bg = key.substr(0, dot);
    const auto fg = key.substr(dot + 1);
    if (existsimage(bg) && existsimage(fg) && overlay(bg, fg, key)) return std::string(key);
  }
  return std::string(kNone);
}

}  // namespace vt
