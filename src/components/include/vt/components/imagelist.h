// The shared list of small icons, addressed by text keys, from which every
// tree, list and toolbar of the application takes its pictures (the run
// time's `imagelist` with its `smallicons`, kept in the global qoimagelist).
//
// This is the toolkit-free model: which images exist, under which key, with
// which tag, and what each one is (a picture file, or a composite of two
// other images).  The pictures themselves are made by the user-interface
// host (the Qt host's vt/qtcomponents/images.h) from this description.
//
// Keys are compared exactly (letter case counts); each key names one image.
// Images keep the order in which they were added.
//
// A key made of two keys joined by a dot ("folder.ovl_lock") names the first
// image with the second drawn over it; getimage() makes such a composite the
// first time it is asked for, under the whole key and with the tag "tmp".
// Images delivered with the list and images loaded from files have an empty
// tag.
//
// The icons delivered are the runtime's own PNG files of the icon folder
// (icon_folder()), each under its file name without ".png"; "none", used
// wherever a key is not found, is always present (a blank picture when the
// folder has no none.png).
//
// Nothing here shows a message: a refused load or composition leaves the
// list as it was and is written to the log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vt/value.h"

namespace vt {

class imagelist : public Object {
 public:
  enum class Kind { Blank, File, Composite };
  struct Image {
    std::string key;
    std::string tag;
    Kind kind = Kind::Blank;
    std::string path;        // Kind::File: the picture file
    std::string background;  // Kind::Composite: the two keys it is made of
    std::string foreground;
  };

  // The icons delivered with the runtime (icon_folder()), "none" included.
  imagelist();
  // The icons of another folder ("" for none but "none").
  explicit imagelist(const std::string& folder);
  std::string class_name() const override { return "imagelist"; }

  // Adds the picture of a file under the key.  Refused (false) when the key
  // is empty or taken, or the file is missing or not a picture (PNG, GIF,
  // JPEG, BMP, ICO, XPM or SVG).
  bool loadimage(std::string_view key, const std::string& path);
  // When no image has the new key and both others exist: adds the
  // composite of the foreground drawn over the background under the new
  // key, with the tag "tmp" (true).  Otherwise nothing (false).
  bool overlay(std::string_view background, std::string_view foreground, std::string_view newkey);
  // The key of the image that shows for `key`: the key itself when it
  // exists; for a missing key with a dot, the composite of the parts before
  // and after the first dot (made now when both exist), else "none".
  std::string getimage(std::string_view key);
  bool existsimage(std::string_view key) const;

  const Image* find(std::string_view key) const;
  const std::vector<Image>& images() const { return images_; }
  int count() const { return static_cast<int>(images_.size()); }
  // Rises with every image added (hosts refresh their pictures).
  long long version() const { return version_; }

 private:
  void add(Image img);
  std::vector<Image> images_;
  long long version_ = 0;
};

// The folder of the icons delivered with the runtime: the setting
// "ui.icons" when set, else share/veltrana/icons beside the program's
// folder (<prefix>/bin and <prefix>/share), else the data folder of the
// configured installation prefix, else the icons of the source tree.
std::string icon_folder();

// Whether the file's first bytes are those of a picture format the hosts
// read (PNG, GIF, JPEG, BMP, ICO, XPM, SVG).
bool is_picture_file(const std::string& path);

}  // namespace vt
