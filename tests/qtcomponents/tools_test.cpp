/*
 * Drives the tool windows as a user would: keys typed by a timer, a table browser, and a format
 * editor with its pick list. The fixture writes a small codigos.dbf to a folder of its own and
 * points the settings there, so the tools open a real table. A modal window holds up its caller
 * until it closes, so the tests first register with when_modal() the steps to run inside it.
 */
#include "vt/qtcomponents/toolwindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixture.h"
#include "qt_app.h"
#include "vt/components/kelui.h"
#include "vt/forms/runtime.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"
#include "vt/qtcomponents/install.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace fs = std::filesystem;

namespace {

using vt::Value;

// Runs `step` on the modal window of that object name once it is up.
void when_modal(const QString& name, std::function<void(QWidget*)> step) {
  // Polls every 20 ms, as the modal call blocks its caller and the step has to be waiting
  // beforehand. Windows with another name are passed over, so several steps can wait at once.
  auto* timer = new QTimer(qApp);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, name, step = std::move(step)] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->objectName() != name) return;
    // Stopped before the step runs: a step may open a further modal window, whose event loop would
    // otherwise fire this timer again. deleteLater() is needed since the lambda that holds step is
    // still running.
    timer->stop();
    timer->deleteLater();
    step(w);
  });
  timer->start();
}

class QtToolsTest : public vt::forms::test::FormsTest {
 protected:
  QtToolsTest() {
    vt::qtcomponents::test::qt_app();
    vt::qtcomponents::install_views();
    // Gives each test its own folder within this process.
    static int n = 0;
    root_ = *vt::private_temp_dir() + "/qttools-" + std::to_string(++n);
    fs::create_directories(root_);
    saved_ = vt::settings();
    vt::settings().set("legacy.folder", root_);
    auto& s = vt::lt::session();
    vt::lt::SelectionGuard keep;
    auto c = s.create("codes_fixture",
                      {*vt::lt::make_field("codigo", 'C', 6), *vt::lt::make_field("descrip", 'C', 20),
                       *vt::lt::make_field("otro", 'N', 3), *vt::lt::make_field("longitud", 'N', 3)},
                      s.select_free());
    EXPECT_TRUE(c.ok());
    EXPECT_TRUE((*c)->append({Value("AB"), Value("Importe total"), Value(0), Value(6)}).ok());
    EXPECT_TRUE((*c)->append({Value("7"), Value("Fecha de emisi\xF3n"), Value(0), Value(2)}).ok());
    EXPECT_TRUE(vt::lt::write_dbf(**c, root_ + "/codigos.dbf").ok());
    // Closed again, so the tools must open codigos.dbf themselves.
    EXPECT_TRUE(s.close("codes_fixture").ok());
  }
  ~QtToolsTest() override {
    // Tables are closed before their folder is removed.
    vt::lt::session().close_all();
    vt::set_settings(saved_);
    fs::remove_all(root_);
  }
  std::string root_;
  vt::Settings saved_;
};

TEST_F(QtToolsTest, KeystrokeTimerTypesIntoTheFocusAtTheTick) {
  QWidget w;
  auto* l = new QVBoxLayout(&w);
  auto* first = new QLineEdit(&w);
  auto* second = new QLineEdit(&w);
  l->addWidget(first);
  l->addWidget(second);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));
  first->setFocus();
  QSignalSpy entered(second, &QLineEdit::returnPressed);
  vt::keltimer k;
  k.start("ab{TAB}c\xF1{ENTER}", 40);
  EXPECT_EQ(k.estado, 1);
  EXPECT_TRUE(first->text().isEmpty());  // nothing before the tick
  // ENTER is the last key sent, so once it arrives the text before it must be in place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return entered.count() == 1; }, 3000));
  EXPECT_EQ(first->text(), QStringLiteral("ab"));
  EXPECT_EQ(second->text(), QString::fromLatin1("c\xF1"));
  EXPECT_EQ(k.estado, 0);

  // Whatever has the focus at the tick receives them.
  k.start("zz", 60);
  second->clear();
  first->clear();
  second->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->text() == QStringLiteral("zz"); }, 3000));
  EXPECT_TRUE(first->text().isEmpty());
}

TEST_F(QtToolsTest, BrowseWindow) {
  // Stays -1 if the window never came up or had no table, and the check below then fails.
  int rows = -1;
  QString font;
  when_modal(QStringLiteral("xbrowse"), [&](QWidget* d) {
    auto* t = d->findChild<QTableWidget*>();
    rows = t ? t->rowCount() : -1;
    font = t ? t->font().family() : QString();
    EXPECT_TRUE(d->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(d->grab().save(QString::fromStdString(vt::qtcomponents::test::shot_path("xbrowse.png"))));
    d->close();
  });
  ASSERT_TRUE(vt::xbrowse("codigos"));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(font, QStringLiteral("Courier New"));
  EXPECT_TRUE(vt::lt::session().aliases().empty());
}

TEST_F(QtToolsTest, FormatEditorWithThePickList) {
  const std::string file = root_ + "/factura.fmt";
  std::ofstream(file) << "Total: ";
  // The editor comes up: F4 opens the pick list, the second row is chosen
  // with Enter, S answers the question; then the editor is closed and the
  // change kept (the scripted question answers Yes).
  QString typed;
  when_modal(QStringLiteral("xEditFmt"), [&](QWidget* editor) {
    auto* text = editor->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->moveCursor(QTextCursor::End);
    when_modal(QStringLiteral("xEditFmt.picklist"), [&](QWidget* pick) {
      auto* t = pick->findChild<QTableWidget*>();
      // Row indexes start at 0, so this is the record with codigo 7.
      t->selectRow(1);
      when_modal(QStringLiteral("xEditFmt.key"), [&](QWidget* key) { QTest::keyClick(key, Qt::Key_S); });
      QTest::keyClick(t, Qt::Key_Return);
    });
    // Does not return until the pick list is closed, so the text read next already holds [7].
    QTest::keyClick(text, Qt::Key_F4);
    typed = text->toPlainText();
    EXPECT_TRUE(editor->grab().save(QString::fromStdString(vt::qtcomponents::test::shot_path("xeditfmt.png"))));
    // Queued before close(), because closing with changed text asks the question.
    ui_->answers.push_back(vt::ui::Answer::Yes);
    editor->close();
  });
  // The name is given in upper case without an ending and must still lead to factura.fmt.
  ASSERT_TRUE(vt::xEditFmt(root_ + "/FACTURA", "codigos"));
  EXPECT_EQ(typed, QStringLiteral("Total: [7]"));
  std::ostringstream saved;
  saved << std::ifstream(file).rdbuf();
  EXPECT_EQ(saved.str(), "Total: [7]");
  // The editor may not leave its F4 key assigned.
  EXPECT_EQ(vt::forms::forms_state().keys.find("F4"), nullptr);
}

}  // namespace
