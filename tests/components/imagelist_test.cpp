/*
 * Tests the list of icons that the program looks up by key. Images come from a folder, from
 * loadimage() or from overlay(), which combines two existing ones under a new key; getimage()
 * makes such a composite itself when asked for a key with a dot. Unknown keys lead to "none", the
 * first entry. The last test goes through the free functions, which work on one current list and
 * so depend on the order of calls.
 */
#include "vt/components/imagelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vt/components/icons.h"
#include "vt/context.h"
#include "vt/kernel/containers.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace fs = std::filesystem;

namespace {

const std::string kIcons = VT_TEST_ICON_DIR;

std::string scratch_file(const std::string& name, const std::string& bytes) {
  std::string p = *vt::private_temp_dir() + "/" + name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

// The keys in the order the list keeps them, so a comparison also covers the order.
std::vector<std::string> keys(const vt::imagelist& l) {
  std::vector<std::string> k;
  for (const auto& i : l.images()) k.push_back(i.key);
  return k;
}

TEST(ImageList, DeliveredIconsAndNone) {
  vt::imagelist l(kIcons);
  ASSERT_GE(l.count(), 10);
  EXPECT_EQ(l.images().front().key, "none");
  for (const char* k : {"folder", "folderopen", "document", "ovl_lock", "check"}) {
    const auto* img = l.find(k);
    ASSERT_NE(img, nullptr) << k;
    EXPECT_EQ(img->tag, "");
    EXPECT_EQ(img->kind, vt::imagelist::Kind::File);
    EXPECT_TRUE(vt::is_picture_file(img->path));
  }
  // Every file of the folder is there, once.
  int pngs = 0;
  // Adds 1 for each PNG file. The list must have exactly that many entries, so "none" adds nothing
  // beyond the files in this folder.
  for (const auto& e : fs::directory_iterator(kIcons)) pngs += e.path().extension() == ".png";
  EXPECT_EQ(l.count(), pngs);

  // Without a folder the list still holds "none", this time as a blank image with no picture
  // behind it.
  vt::imagelist empty("");
  EXPECT_EQ(keys(empty), std::vector<std::string>{"none"});
  EXPECT_EQ(empty.find("none")->kind, vt::imagelist::Kind::Blank);
}

TEST(ImageList, LoadImageRefusesWhatItCannotTake) {
  vt::imagelist l("");
  const std::string png = kIcons + "/check.png";
  // The name says PNG but the content is plain text, so accepting it would show that just the
  // extension was looked at.
  const std::string text = scratch_file("not-a-picture.png", "hello, I am text");
  // The cases run in order on one list: the second is refused because the first has already taken
  // the key "tick".
  struct Case {
    std::string key, path;
    bool ok;
  } cases[] = {
      {"tick", png, true},
      {"tick", kIcons + "/cross.png", false},  // key taken
      {"", png, false},                        // no key
      {"gone", kIcons + "/absent.png", false},
      {"text", text, false},  // not a picture
      {"svg", scratch_file("pic.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"), true},
  };
  for (const auto& c : cases) {
    const int before = l.count();
    EXPECT_EQ(l.loadimage(c.key, c.path), c.ok) << c.key << " " << c.path;
    // A refused image must not leave a partial entry either, hence the count after each case.
    EXPECT_EQ(l.count(), before + (c.ok ? 1 : 0));
  }
  EXPECT_EQ(l.find("tick")->path, png);  // the refused duplicate changed nothing
  EXPECT_EQ(keys(l), (std::vector<std::string>{"none", "tick", "svg"}));
}

TEST(ImageList, CompositesAreMadeOnceOnFirstRequest) {
  vt::imagelist l(kIcons);
  // A key that contains a dot itself, needed for the case that splits "folder.lock.big" at its
  // first dot into "folder" and "lock.big".
  ASSERT_TRUE(l.loadimage("lock.big", kIcons + "/lock.png"));
  const int base = l.count();
  struct Case {
    std::string ask, shows;
    int added;  // images the request adds
  } cases[] = {
      {"folder", "folder", 0},
      {"folder.ovl_lock", "folder.ovl_lock", 1},  // made now
      {"folder.ovl_lock", "folder.ovl_lock", 0},  // the same one again
      {"folder.nosuch", "none", 0},               // second part missing
      {"nosuch.ovl_lock", "none", 0},
      {"nosuch", "none", 0},
      {".folder", "none", 0},
      {"folder.lock.big", "folder.lock.big", 1},  // split at the first dot: "lock.big" drawn over folder
      {"Folder", "none", 0},                      // keys are exact
  };
  // The running total makes the order of the cases matter: the first request for "folder.ovl_lock"
  // adds one image and the second adds none.
  int expected = base;
  for (const auto& c : cases) {
    EXPECT_EQ(l.getimage(c.ask), c.shows) << c.ask;
    expected += c.added;
    EXPECT_EQ(l.count(), expected) << c.ask;
  }
  const auto* comp = l.find("folder.ovl_lock");
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->tag, "tmp");
  EXPECT_EQ(comp->kind, vt::imagelist::Kind::Composite);
  EXPECT_EQ(comp->background, "folder");
  EXPECT_EQ(comp->foreground, "ovl_lock");
  EXPECT_TRUE(l.existsimage("folder.ovl_lock"));
  EXPECT_EQ(l.find("folder.lock.big")->foreground, "lock.big");

  // overlay under a key that exists changes nothing, whatever the parts.
  EXPECT_FALSE(l.overlay("document", "ovl_check", "folder.ovl_lock"));
  // The refused call named other parts, so a background of "folder" proves that the existing
  // composite was kept.
  EXPECT_EQ(l.find("folder.ovl_lock")->background, "folder");
  EXPECT_FALSE(l.overlay("document", "nosuch", "doc.x"));
  EXPECT_FALSE(l.existsimage("doc.x"));
  // With overlay() the caller chooses the key, which need not be made from the names of the parts.
  EXPECT_TRUE(l.overlay("document", "ovl_check", "anything"));
  EXPECT_EQ(l.find("anything")->tag, "tmp");
}

TEST(ImageList, KernelProcedures) {
  vt::ContextScope scope;
  std::shared_ptr<vt::array> icons;
  // Starts at -1 so that the 0 expected below can only come from the call.
  int count = -1;
  // Without a list.
  EXPECT_EQ(vt::getImageList(), nullptr);
  // Without a list the answer is an empty text; once there is one, an unknown key gives "none".
  EXPECT_EQ(vt::getIcono("folder"), "");
  EXPECT_EQ(vt::existeIcono("folder"), 0);
  vt::overlay("folder", "ovl_lock");
  vt::getIconos(icons, count);
  EXPECT_EQ(count, 0);
  // Even without a list the caller gets an array it can use.
  ASSERT_NE(icons, nullptr);

  // The folder reaches iniciarIconos() through this setting. It is erased right after, so that
  // later tests do not pick it up.
  vt::settings().set("ui.icons", kIcons);
  auto list = vt::iniciarIconos();
  vt::settings().erase("ui.icons");
  ASSERT_EQ(vt::getImageList(), list);
  // Taken before composites are made, as the base for the counts below.
  const int delivered = list->count();
  EXPECT_EQ(vt::existeIcono("folder   "), 1);  // trailing blanks removed
  EXPECT_EQ(vt::existeIcono(" folder"), 0);
  vt::overlay(" folder ", "ovl_new ");  // trimmed parts, joined by a dot
  EXPECT_TRUE(list->existsimage("folder.ovl_new"));
  EXPECT_EQ(vt::getIcono("document.ovl_check"), "document.ovl_check");
  EXPECT_EQ(vt::getIcono("nosuch"), "none");

  vt::getIconos(icons, count);
  EXPECT_EQ(count, delivered);  // the composites carry the tag "tmp"
  // The array has more rows than the count reports: two composites exist by now and are left out
  // of count, and there is one row beyond the whole list. Read up to count, not up to rows().
  EXPECT_EQ(icons->rows(), list->count() + 1);
  EXPECT_EQ(icons->get(1).text(), "none");
  vt::getIconos(icons, count, vt::Value(true));
  // With true the composites are counted too: "folder.ovl_new" and "document.ovl_check" make two
  // more, and the newest comes last.
  EXPECT_EQ(count, delivered + 2);
  EXPECT_EQ(icons->get(count).text(), "document.ovl_check");

  vt::register_component_handlers();
  // The class can also be created by name, once its handler has been registered.
  auto made = vt::handlers().call("imagelist");
  ASSERT_TRUE(made.ok());
  EXPECT_NE(made.value().object_as<vt::imagelist>(), nullptr);
}

}  // namespace
