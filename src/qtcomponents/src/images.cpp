/*
 * Turns the entries of an image list into Qt pixmaps and icons. A key is first reduced to a
 * recipe, a string naming the files and layers behind it, and the cache is searched by that
 * recipe. On a miss, make loads or composes the picture and the result is stored.
 */
#include "vt/qtcomponents/images.h"

#include <QHash>
#include <QPainter>

#include <string>

#include "vt/components/icons.h"
#include "vt/components/imagelist.h"
#include "vt/log.h"

namespace vt::qtcomponents {
namespace {

// What an image is made of, as a cache key; empty when the key is unknown.
std::string recipe(const imagelist& list, std::string_view key, int depth = 0) {
  const auto* img = list.find(key);
  // The depth limit ends the recursion when composites refer to each other in a circle; make has
  // the same limit.
  if (!img || depth > 16) return {};
  switch (img->kind) {
    case imagelist::Kind::Blank: return "B";
    case imagelist::Kind::File: return "F:" + img->path;
    case imagelist::Kind::Composite: {
      const std::string bg = recipe(list, img->background, depth + 1);
      const std::string fg = recipe(list, img->foreground, depth + 1);
      if (bg.empty() || fg.empty()) return {};
      // File a.png under file b.png gives "C(F:a.png,F:b.png)".
      return "C(" + bg + "," + fg + ")";
    }
  }
  return {};
}

// Shared by all lists for the life of the process. A picture file that changes on disk keeps
// showing its cached pixmap.
QHash<QString, QPixmap>& cache() {
  static QHash<QString, QPixmap> c;
  return c;
}

QPixmap blank() {
  QPixmap p(kIconSize, kIconSize);
  p.fill(Qt::transparent);
  return p;
}

// The aspect ratio is kept, so a picture twice as wide as high ends up kIconSize wide and half as
// high.
QPixmap sized(const QPixmap& p) {
  if (p.isNull() || (p.width() == kIconSize && p.height() == kIconSize)) return p;
  return p.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap make(const imagelist& list, std::string_view key, int depth) {
  const auto* img = list.find(key);
  if (!img || depth > 16) return {};
  switch (img->kind) {
    case imagelist::Kind::Blank: return blank();
    case imagelist::Kind::File: {
      QPixmap p;
      if (!p.load(QString::fromLocal8Bit(img->path.c_str()))) {
        log::warn("imagelist: cannot read the picture " + img->path);
        return {};
      }
      return sized(p);
    }
    case imagelist::Kind::Composite: {
      QPixmap bg = make(list, img->background, depth + 1);
      const QPixmap fg = make(list, img->foreground, depth + 1);
      if (bg.isNull() || fg.isNull()) return {};
      QPixmap out = bg.copy();
      QPainter painter(&out);
      // The foreground is stretched over the whole background, whatever its own size.
      painter.drawPixmap(out.rect(), fg);
      return out;
    }
  }
  return {};
}

}  // namespace

QPixmap pixmap(const imagelist& list, std::string_view key) {
  const std::string r = recipe(list, key);
  if (r.empty()) return {};
  const QString ck = QString::fromStdString(r);
  auto it = cache().find(ck);
  if (it != cache().end()) return *it;
  QPixmap p = make(list, key, 0);
  // Failures are not stored, so the next request tries the file again.
  if (!p.isNull()) cache().insert(ck, p);
  return p;
}

QIcon icon(imagelist& list, std::string_view key) {
  const QPixmap p = pixmap(list, list.getimage(key));
  return p.isNull() ? QIcon() : QIcon(p);
}

QIcon icon(std::string_view key) {
  auto list = getImageList();
  return list ? icon(*list, key) : QIcon();
}

}  // namespace vt::qtcomponents
