// The common dialogs of the Qt interface, driven through the dialog hook
// under the offscreen platform: real Qt dialogs, answers read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vt/context.h"
#include "vt/qtui/qtui.h"

namespace fs = std::filesystem;

namespace {

// Puts the file, folder, colour, font and list dialogs of the Qt interface through their paces. A
// test first sets a dialog hook, then makes the request; the hook gets the real dialog while the
// request is still running, inspects it, and accepts or rejects it, and the test then checks what
// the request returned. The fixture gives each test its own context, interface and temporary
// folder. The last test opens no dialog and checks input blocking on a plain line edit.
std::string shot_path(const std::string& name) {
  const char* dir = std::getenv("VT_SCREENSHOT_DIR");
  // An unset or empty variable falls back to the folder compiled in under the same name.
  fs::path p = dir && *dir ? dir : VT_SCREENSHOT_DIR;
  fs::create_directories(p);
  return (p / name).string();
}

class QtDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto u = std::make_unique<vt::qtui::QtUi>();
    // Taken before the move: the scope owns the interface from the next line on, so this pointer
    // is good only until scope.reset().
    qt = u.get();
    scope = std::make_unique<vt::ui::UiScope>(std::move(u));
    // Process id and test name keep runs apart, as in vt-qtdialogs-4711-FolderColourFontAndChoice
    // for process 4711.
    dir = fs::temp_directory_path() / ("vt-qtdialogs-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    scope.reset();
    fs::remove_all(dir);
  }
  // The stream is a temporary, so the file is closed and on disk when this returns.
  void touch(const std::string& leaf) { std::ofstream((dir / leaf).string()) << "x"; }

  // Declared first and so destroyed last: the context outlives the interface.
  vt::ContextScope ctx;
  vt::qtui::QtUi* qt = nullptr;
  std::unique_ptr<vt::ui::UiScope> scope;
  fs::path dir;
};

// Waits until the dialog's file model has listed the folder.
QFileSystemModel* loaded_model(QFileDialog& dlg, int rows) {
  auto* model = dlg.findChild<QFileSystemModel*>();
  if (!model) return nullptr;
  // QFileSystemModel lists a folder in the background, so its row count can start at 0. The wait
  // below runs the event loop for up to 5 seconds; a timeout isn't reported, and the caller's own
  // checks then fail.
  const QModelIndex root = model->index(dlg.directory().absolutePath());
  (void)QTest::qWaitFor([&] { return model->rowCount(root) >= rows; }, 5000);
  return model;
}

}  // namespace

TEST_F(QtDialogs, FileDialogFiltersInEitherLetterCaseAndAnswersThePath) {
  touch("UPPER.TXT");
  touch("lower.txt");
  touch("other.dat");
  QStringList listed;
  QString title;
  qt->set_dialog_hook([&](QDialog& d) {
    auto& dlg = dynamic_cast<QFileDialog&>(d);
    title = dlg.windowTitle();
    // Two rows are enough: of the three files, other.dat may be filtered out of the list.
    QFileSystemModel* m = loaded_model(dlg, 2);
    ASSERT_NE(m, nullptr);
    const QModelIndex root = m->index(dlg.directory().absolutePath());
    for (int i = 0; i < m->rowCount(root); ++i) {
      const QModelIndex ix = m->index(i, 0, root);
      // A name filter can leave files in the model but disabled, so only enabled rows count as
      // offered.
      if (m->flags(ix) & Qt::ItemIsEnabled) listed << ix.data().toString();
    }
    // QString sorts by character code, capitals first, which puts UPPER.TXT before lower.txt as
    // expected below.
    listed.sort();
    // Typed into the name box, as the user does.
    auto* name = dlg.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("UPPER.TXT");
    d.accept();
  });
  vt::ui::FileRequest r;
  r.folder = dir.string();
  r.extensions = "txt";
  r.caption = "Abrir archivo";
  auto chosen = qt->choose_file(r);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (dir / "UPPER.TXT").string());
  EXPECT_EQ(title, "Abrir archivo");
  EXPECT_EQ(listed, (QStringList{"UPPER.TXT", "lower.txt"}));

  qt->set_dialog_hook([](QDialog& d) { d.reject(); });
  EXPECT_FALSE(qt->choose_file(r));
}

TEST_F(QtDialogs, NewFileDialogProposesTheNameAndTakesAMissingFile) {
  qt->set_dialog_hook([&](QDialog& d) {
    auto& dlg = dynamic_cast<QFileDialog&>(d);
    EXPECT_EQ(dlg.acceptMode(), QFileDialog::AcceptSave);
    // libro.xls is never created, so the name can only come from the request. value(0) yields an
    // empty string when nothing is selected, which fails the comparison without an index error.
    EXPECT_EQ(dlg.selectedFiles().value(0), QString::fromStdString((dir / "libro.xls").string()));
    d.accept();
  });
  vt::ui::FileRequest r;
  r.kind = vt::ui::FileRequest::Kind::New;
  r.folder = dir.string();
  r.name = "libro.xls";
  r.extensions = "Excel:xls";
  auto chosen = qt->choose_file(r);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (dir / "libro.xls").string());
}

TEST_F(QtDialogs, PictureDialogPreviewsTheSelectedPicture) {
  QImage img(64, 32, QImage::Format_RGB32);
  img.fill(QColor(200, 30, 30));
  ASSERT_TRUE(img.save(QString::fromStdString((dir / "foto.png").string())));
  bool previewed = false;
  qt->set_dialog_hook([&](QDialog& d) {
    auto& dlg = dynamic_cast<QFileDialog&>(d);
    loaded_model(dlg, 1);
    // As a click on the file does: it becomes the current one.
    auto* view = dlg.findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    // By default match() returns the first hit only, searching from the given index among its
    // siblings.
    const QModelIndexList hits =
        view->model()->match(view->model()->index(0, 0, view->rootIndex()), Qt::DisplayRole, "foto.png");
    ASSERT_FALSE(hits.isEmpty());
    view->setCurrentIndex(hits.front());
    auto* preview = dlg.findChild<QLabel*>("qo_picture_preview");
    ASSERT_NE(preview, nullptr);
    (void)QTest::qWaitFor([&] { return !preview->pixmap().isNull(); }, 3000);
    // Read inside the hook, while the dialog and its label still exist.
    previewed = !preview->pixmap().isNull();
    dlg.grab().save(QString::fromStdString(shot_path("picture_dialog.png")));
    d.accept();
  });
  vt::ui::FileRequest r;
  r.kind = vt::ui::FileRequest::Kind::Picture;
  r.folder = dir.string();
  r.caption = "Imagen";
  auto chosen = qt->choose_file(r);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (dir / "foto.png").string());
  EXPECT_TRUE(previewed);
}

TEST_F(QtDialogs, FolderColourFontAndChoice) {
  fs::create_directories(dir / "sub");
  qt->set_dialog_hook([&](QDialog& d) {
    auto& dlg = dynamic_cast<QFileDialog&>(d);
    EXPECT_EQ(dlg.fileMode(), QFileDialog::Directory);
    // The dialog is asked to start in dir and moved to sub, so the answer proves that the final
    // folder is returned, not the starting one.
    dlg.setDirectory(QString::fromStdString((dir / "sub").string()));
    d.accept();
  });
  auto folder = qt->choose_folder(dir.string(), "Carpeta");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, (dir / "sub").string());

  qt->set_dialog_hook([](QDialog& d) {
    auto& dlg = dynamic_cast<QColorDialog&>(d);
    EXPECT_EQ(dlg.currentColor(), QColor(10, 20, 30)) << "starts at the colour given";
    dlg.setCurrentColor(QColor(1, 2, 3));
    d.accept();
  });
  auto colour = qt->choose_colour(vt::ui::Rgb{10, 20, 30});
  ASSERT_TRUE(colour);
  EXPECT_EQ(*colour, (vt::ui::Rgb{1, 2, 3}));

  qt->set_dialog_hook([](QDialog& d) {
    auto& dlg = dynamic_cast<QFontDialog&>(d);
    QFont f("DejaVu Serif");
    f.setPointSize(14);
    f.setBold(true);
    dlg.setCurrentFont(f);
    d.accept();
  });
  auto font = qt->choose_font(vt::ui::FontChoice{"DejaVu Sans", 9, false, false});
  ASSERT_TRUE(font);
  EXPECT_EQ(font->family, "DejaVu Serif");
  EXPECT_EQ(font->size, 14);
  EXPECT_EQ(font->style(), "B");

  // The last field is the row to start on, counted from 0: 2 is "tres". The hook moves to row 1,
  // "dos", and that index is the answer.
  vt::ui::ChoiceRequest r{"Impresora", "", {"uno", "dos", "tres"}, 2};
  int shown_row = -1;
  qt->set_dialog_hook([&](QDialog& d) {
    auto* list = d.findChild<QListWidget*>("qo_choice_list");
    ASSERT_NE(list, nullptr);
    shown_row = list->currentRow();
    list->setCurrentRow(1);
    d.accept();
  });
  EXPECT_EQ(qt->choose_item(r), std::optional<int>(1));
  EXPECT_EQ(shown_row, 2);
  qt->set_dialog_hook([](QDialog& d) { d.reject(); });
  // Cancelling must differ from picking row 0, hence an empty optional.
  EXPECT_EQ(qt->choose_item(r), std::nullopt);
}

TEST_F(QtDialogs, BlockedInputIsHeldBackWhileRepaintsGoOn) {
  QLineEdit edit;
  edit.show();
  QApplication::setActiveWindow(&edit);
  edit.setFocus();
  qt->block_input(true);
  EXPECT_TRUE(qt->input_blocked());
  QTest::keyClicks(&edit, "abc");
  QTest::mouseClick(&edit, Qt::LeftButton);
  EXPECT_EQ(edit.text(), "");
  // Normally close() hides the window at once; while input is blocked it has to stay visible, even
  // after pending events have run.
  edit.close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(edit.isVisible()) << "closing a window waits too";
  qt->block_input(false);
  QTest::keyClicks(&edit, "abc");
  // Exactly one "abc": had the keys typed during the block reached the edit as well, it would read
  // "abcabc".
  EXPECT_EQ(edit.text(), "abc");
}
