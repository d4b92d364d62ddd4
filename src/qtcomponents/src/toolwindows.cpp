/*
 * Shows the modal windows behind QtToolWindows: a table browse, a pick list, a one-key question
 * and a text editor. Browse and pick share TableDialog, which copies the cursor's rows on opening
 * and therefore does not follow later changes. Each call blocks in exec until its window closes
 * and then reads the result from the dialog. While an editor runs, its address is kept so that
 * type and editor, called from commands bound to keys, can reach it.
 */
#include "vt/qtcomponents/toolwindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

#include "vt/components/treeview.h"
#include "vt/forms/runtime.h"
#include "vt/kernel/files.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/numfmt.h"
#include "vt/qtforms/host.h"
#include "vt/ui.h"

namespace vt::qtcomponents {
namespace {

QFont courier() { return QFont(QStringLiteral("Courier New"), 9); }

// Null when no window of the program is active; the dialog then opens without a parent.
QWidget* owner() { return QApplication::activeWindow(); }

// The cursor's rows in a read-only table; each row keeps its record number.
void fill(QTableWidget& t, lt::Cursor& c) {
  const auto& s = c.structure();
  t.setColumnCount(static_cast<int>(s.size()));
  QStringList heads;
  for (const auto& f : s) heads << qtforms::qs(f.name);
  t.setHorizontalHeaderLabels(heads);
  // Rows are collected first because their number is known only after the scan, and the table
  // needs it before items are set.
  std::vector<std::pair<long long, std::vector<Value>>> rows;
  auto walked = c.scan([&](const lt::RecordView& r) {
    rows.emplace_back(r.recno, *r.values);
    return true;
  });
  // A scan that fails midway still shows the rows read up to then.
  if (!walked) log::warn("browse: " + walked.error().message);
  t.setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const auto& [recno, values] = rows[static_cast<std::size_t>(i)];
    for (int j = 0; j < static_cast<int>(values.size()); ++j) {
      auto* item = new QTableWidgetItem(cell_text(values[static_cast<std::size_t>(j)]));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // The record number travels in the first column's item, where chosen looks for it.
      if (j == 0) item->setData(Qt::UserRole, QVariant::fromValue(recno));
      t.setItem(i, j, item);
    }
  }
  t.setEditTriggers(QAbstractItemView::NoEditTriggers);
  t.resizeColumnsToContents();
}

// The table window: a browse, or the pick list (Enter chooses).
class TableDialog : public QDialog {
 public:
  TableDialog(lt::Cursor& c, const QString& title, bool pick)
      : QDialog(owner(), Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                             Qt::WindowCloseButtonHint) {
    setObjectName(pick ? QStringLiteral("xEditFmt.picklist") : QStringLiteral("xbrowse"));
    setWindowTitle(title);
    setSizeGripEnabled(true);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    table = new QTableWidget(this);
    table->setFont(courier());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(courier()).height() + 4);
    fill(*table, c);
    // With a row already current, Enter in the pick list works at once.
    if (table->rowCount() > 0) table->selectRow(0);
    l->addWidget(table);
    resize(560, 320);
    pick_ = pick;
    if (pick) connect(table, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  }
  // Record number of the current row; empty when the table has no rows.
  std::optional<long long> chosen() const {
    const int r = table->currentRow();
    if (r < 0 || !table->item(r, 0)) return std::nullopt;
    return table->item(r, 0)->data(Qt::UserRole).toLongLong();
  }
  QTableWidget* table = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Qt tells the main Enter key (Key_Return) from the one on the keypad (Key_Enter); both
    // choose.
    if (pick_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
      accept();
      return;
    }
    QDialog::keyPressEvent(e);
  }

 private:
  bool pick_ = false;
};

// The one-key question.
class KeyDialog : public QDialog {
 public:
  explicit KeyDialog(const QString& prompt) : QDialog(owner(), Qt::Dialog | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("xEditFmt.key"));
    setWindowTitle(QStringLiteral("xEditFmt"));
    auto* l = new QVBoxLayout(this);
    auto* label = new QLabel(prompt, this);
    label->setFont(courier());
    l->addWidget(label);
  }
  // Stays 0 when the question is left without an answer.
  char key = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      reject();
      return;
    }
    const QString t = e->text();
    // Takes the first key that yields one printable Latin-1 character. Arrows, function keys and
    // control characters leave the question open. Where char is signed, codes above 127 come out
    // negative: 241 is stored as -15.
    if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() <= 255) {
      key = static_cast<char>(t[0].unicode());
      accept();
    }
  }
};

// The editor: keys bound in the run time's key table run their command; its
// closing asks before changes are lost.
class EditorDialog : public QDialog {
 public:
  EditorDialog(const std::string& path, const std::string& content)
      : QDialog(owner(), Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                             Qt::WindowCloseButtonHint),
        path_(path) {
    setObjectName(QStringLiteral("xEditFmt"));
    setWindowTitle(QString::fromLocal8Bit(path.c_str()));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    text = new QPlainTextEdit(this);
    text->setFont(courier());
    text->setPlainText(qtforms::qs(content));
    // Loading is not an edit; without this reset the question about changes could appear for an
    // untouched text.
    text->document()->setModified(false);
    // The filter sees a key before the text box does, so a bound key can run its command instead
    // of being typed.
    text->installEventFilter(this);
    l->addWidget(text);
    resize(640, 420);
  }
  QPlainTextEdit* text = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == text && e->type() == QEvent::KeyPress) {
      const auto k = qtforms::to_runtime_key(*static_cast<QKeyEvent*>(e));
      if (!k.label.empty() && forms::forms_state().keys.find(k.label)) {
        std::optional<Error> failure;
        (void)forms::forms_state().keys.dispatch(k, &failure);
        if (failure) log::warn("xEditFmt: " + failure->message);
        // A bound key is swallowed even when its command failed, so it never reaches the text.
        return true;
      }
    }
    return QDialog::eventFilter(o, e);
  }
  // Escape, accept and reject all end here, so the question about changes comes before the dialog
  // is hidden.
  void done(int r) override {
    if (!save_if_wanted()) return;
    QDialog::done(r);
  }
  void closeEvent(QCloseEvent* e) override {
    // The base class closes by way of reject, which leads to done and a second call of
    // save_if_wanted. asked_ makes that call return true without asking again.
    if (!save_if_wanted()) {
      e->ignore();
      return;
    }
    QDialog::closeEvent(e);
  }

 private:
  // False when the user chose to stay.
  bool save_if_wanted() {
    if (asked_ || !text->document()->isModified()) return true;
    ui::MessageBox b;
    // The byte BF is the opening question mark in Latin-1.
    b.text = "\xBFGuardar los cambios de " + path_ + "?";
    b.title = "xEditFmt";
    b.buttons = ui::Buttons::YesNoCancel;
    b.icon = ui::Icon::Question;
    const ui::Answer a = ui::current().message_box(b);
    if (a == ui::Answer::Cancel) return false;
    asked_ = true;
    if (a == ui::Answer::Yes) {
      // The text is written back in Latin-1. A negative result counts as failure: the editor stays
      // open with its text, and clearing asked_ makes the next attempt to close ask again.
      if (WriteFileFromString(path_, qtforms::latin1(text->toPlainText())) < 0) {
        (void)ui::current().message_box(ui::MessageBox::from_type("No se pudo guardar " + path_, 16, "xEditFmt"));
        asked_ = false;
        return false;
      }
    }
    return true;
  }
  std::string path_;
  bool asked_ = false;
};

}  // namespace

// A null is spelled out so that it can be told apart from an empty text.
QString cell_text(const Value& v) {
  if (v.is_null()) return QStringLiteral(".NULL.");
  return qtforms::qs(value_as_text(v));
}

struct QtToolWindows::Impl {
  QPointer<EditorDialog> editor;
};

QtToolWindows::QtToolWindows() : d_(std::make_unique<Impl>()) {}
QtToolWindows::~QtToolWindows() = default;

void QtToolWindows::browse(lt::Cursor& table, std::string_view title) {
  TableDialog d(table, qtforms::qs(title), false);
  d.exec();
}

void QtToolWindows::edit(const std::string& path) {
  std::string content;
  // A file that cannot be read opens as an empty text under the same path.
  if (!ReadStringfromFile(path, content)) content.clear();  // a new file
  EditorDialog d(path, content);
  // Set only while exec runs. The dialog lives on this stack frame, so the pointer must not be
  // used after the return.
  d_->editor = &d;
  d.exec();
  d_->editor = nullptr;
}

QPlainTextEdit* QtToolWindows::editor() const {
  EditorDialog* e = d_->editor.data();
  return e ? e->text : nullptr;
}

// Inserts at the cursor, replacing a selection; without an open editor nothing happens.
void QtToolWindows::type(std::string_view text) {
  if (QPlainTextEdit* e = editor()) e->insertPlainText(qtforms::qs(text));
}

// Empty both when the user cancels and when Enter is pressed on a table without rows.
std::optional<long long> QtToolWindows::pick(lt::Cursor& table) {
  TableDialog d(table, QStringLiteral("xEditFmt"), true);
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return d.chosen();
}

// Returns 0 when the user presses Escape or closes the window.
char QtToolWindows::ask_key(std::string_view prompt) {
  KeyDialog d(qtforms::qs(prompt));
  d.exec();
  return d.key;
}

}  // namespace vt::qtcomponents
