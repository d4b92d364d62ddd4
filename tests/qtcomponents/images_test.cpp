/*
 * Checks how the images of an icon list become Qt pixmaps and icons, and how they reach a list
 * box. The first two tests call the conversion functions directly and look at pixels, against the
 * source files or for a transparent blank. The last one goes through a form, its Qt host and the
 * resulting tree widget, where icons depend on a shared list that has to be started first.
 */
#include "vt/qtcomponents/images.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTreeWidget>

#include "qt_app.h"
#include "vt/components/icons.h"
#include "vt/components/imagelist.h"
#include "vt/context.h"
#include "vt/forms/valuelist.h"
#include "vt/qtcomponents/install.h"
#include "vt/qtforms/host.h"
#include "vt/ui.h"

namespace {

const std::string kIcons = VT_TEST_ICON_DIR;

QImage file_image(const char* key) {
  QImage i(QString::fromStdString(kIcons + "/" + key + ".png"));
  return i.convertToFormat(QImage::Format_ARGB32);
}

TEST(QtImages, CompositeIsTheForegroundOverTheBackground) {
  vt::qtcomponents::test::qt_app();
  vt::imagelist list(kIcons);
  const QIcon ic = vt::qtcomponents::icon(list, "folder.ovl_check");
  ASSERT_FALSE(ic.isNull());
  ASSERT_TRUE(list.existsimage("folder.ovl_check"));
  const QImage got =
      vt::qtcomponents::pixmap(list, "folder.ovl_check").toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage bg = file_image("folder"), fg = file_image("ovl_check");
  ASSERT_EQ(got.size(), QSize(16, 16));
  int from_fg = 0, from_bg = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb f = fg.pixel(x, y);
      // Only fully opaque and fully transparent foreground pixels have an exact expected value;
      // those in between are blended and are left out.
      if (qAlpha(f) == 255) {
        EXPECT_EQ(got.pixel(x, y), f) << x << "," << y;
        ++from_fg;
      } else if (qAlpha(f) == 0) {
        EXPECT_EQ(got.pixel(x, y), bg.pixel(x, y)) << x << "," << y;
        from_bg += qAlpha(bg.pixel(x, y)) == 255;
      }
    }
  // Without these counts a blank overlay or background would pass the loop unnoticed.
  EXPECT_GT(from_fg, 10);
  EXPECT_GT(from_bg, 50);
}

TEST(QtImages, MissingKeysShowNone) {
  vt::qtcomponents::test::qt_app();
  vt::imagelist list("");  // only the built-in blank "none"
  EXPECT_TRUE(vt::qtcomponents::pixmap(list, "folder").isNull());
  const QImage none = vt::qtcomponents::pixmap(list, "none").toImage();
  ASSERT_EQ(none.size(), QSize(16, 16));
  EXPECT_EQ(qAlpha(none.pixel(8, 8)), 0);
  // icon() falls back to the blank image for an unknown key, while pixmap() above gives a null
  // one.
  EXPECT_FALSE(vt::qtcomponents::icon(list, "nosuch.thing").isNull());  // "none"
  EXPECT_EQ(list.count(), 1);
}

// A list box of the forms that shows icons takes them from the global list
// once the components' views are installed.
TEST(QtImages, ListBoxIconsComeFromTheSharedList) {
  vt::qtcomponents::test::qt_app();
  vt::ContextScope ctx;
  vt::ui::UiScope ui(std::make_unique<vt::ui::ScriptedUi>());
  vt::qtcomponents::install_views();
  struct Form : vt::forms::QOForm {
    Form() : QOForm("frmicons") {
      list = &add<vt::forms::CQoListBox>("lst");
      list->showicons = 1;
    }
    vt::forms::CQoListBox* list;
  } f;
  vt::qtforms::QtFormHost h(f);
  h.create();
  f.list->AddItemData(vt::Value(1), vt::Value("Carpeta"), "folder");
  auto* tree = qobject_cast<QTreeWidget*>(h.widget(*f.list));
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->topLevelItem(0)->icon(0).isNull());  // no shared list yet
  ASSERT_NE(vt::iniciarIconos(), nullptr);
  // Adding the second item also gives the first its icon, though that one was added before the
  // shared list existed.
  f.list->AddItemData(vt::Value(2), vt::Value("Documento"), "document");
  EXPECT_FALSE(tree->topLevelItem(0)->icon(0).isNull());
  EXPECT_FALSE(tree->topLevelItem(1)->icon(0).isNull());
}

}  // namespace
