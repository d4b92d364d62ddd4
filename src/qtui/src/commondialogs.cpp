/*
 * Builds each common dialog from Qt widgets, runs it and turns the outcome into a plain value, or
 * nullopt when the user cancels or nothing usable is chosen. Each chooser prepares its dialog on
 * the stack and passes it to run(), the one place that knows whether a user is there to answer.
 * Texts and paths cross between Latin-1 strings and QString on the way in and out. The dialog is
 * still alive when its selection is read, because run() only hides it or lets it finish.
 */
#include "commondialogs.h"

#include "onscreen.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

#include <cctype>

namespace vt::qtui::dialogs {
namespace {

QString qs(std::string_view latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}
// Characters outside Latin-1 do not survive this conversion, so a path or font name containing
// them comes back altered.
std::string latin1(const QString& s) { return s.toLatin1().toStdString(); }

// Shows the dialog modally and answers whether it was accepted.  Without a
// user (offscreen), the dialog is shown, the hook acts on it, and its result
// is whatever the hook left.
bool run(const Context& c, QDialog& dlg) {
  // Starts as rejected, so a hook that does nothing, or no hook at all, counts as a cancel.
  dlg.setResult(QDialog::Rejected);
  if (!c.interactive) {
    dlg.setModal(false);
    dlg.show();
    QCoreApplication::processEvents();
    if (c.hook) c.hook(dlg);
    const bool ok = dlg.result() == QDialog::Accepted;
    dlg.hide();
    QCoreApplication::processEvents();
    return ok;
  }
  // Capturing by reference works because exec() does not return before the dialog ends, and the
  // timer behind when_on_screen() is a child of the dialog and goes with it.
  if (c.hook) when_on_screen(dlg, [&c, &dlg] { c.hook(dlg); });
  return dlg.exec() == QDialog::Accepted;
}

// Pictures larger than this are not previewed (nor decoded).
constexpr qint64 kPreviewMaxPixels = 40'000'000;

void add_preview(QFileDialog& dlg) {
  // Relies on Qt's own file dialog laying itself out in a grid; with another layout the dialog
  // simply has no preview.
  auto* grid = qobject_cast<QGridLayout*>(dlg.layout());
  if (!grid) return;
  auto* preview = new QLabel(&dlg);
  preview->setObjectName("qo_picture_preview");
  preview->setFixedSize(180, 180);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // Takes a new column to the right of the existing ones and spans all their rows.
  grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dlg, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    preview->clear();
    QImageReader reader(path);
    const QSize size = reader.size();
    // The size is asked for before decoding, so a huge picture costs little. The product is taken
    // in 64 bits: 8000 by 5000 is exactly the limit and is still shown, one more row is not.
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > kPreviewMaxPixels) return;
    // Fits the picture into 176 by 176, which leaves room for the frame: 4000 by 3000 is read as
    // 176 by 132.
    reader.setScaledSize(size.scaled(preview->size() - QSize(4, 4), Qt::KeepAspectRatio));
    const QImage img = reader.read();
    if (!img.isNull()) preview->setPixmap(QPixmap::fromImage(img));
  });
}

}  // namespace

std::string name_filter(const ui::FileFilter& filter) {
  std::string patterns;
  for (const std::string& e : filter.extensions) {
    if (!patterns.empty()) patterns += ' ';
    // A lone star also matches names without a dot, which "*.*" would miss.
    if (e == "*") {
      patterns += "*";
      continue;
    }
    patterns += "*.";
    for (char ch : e) {
      const auto u = static_cast<unsigned char>(ch);
      // Each letter becomes a set of both cases: "jpg" gives "*.[jJ][pP][gG]", while digits and
      // signs such as "+" stay as they are.
      if (std::isalpha(u)) {
        patterns += '[';
        patterns += static_cast<char>(std::tolower(u));
        patterns += static_cast<char>(std::toupper(u));
        patterns += ']';
      } else if (ch == '[' || ch == ']' || ch == '?' || ch == '*' || ch == '(' || ch == ')' || ch == ' ') {
        patterns += '?';  // a character the filter syntax would read: any one character
      } else {
        patterns += ch;
      }
    }
  }
  std::string label = filter.description;
  // Without a description the plain extensions serve as the label: bmp and jpg read "*.bmp,
  // *.jpg".
  if (label.empty()) {
    for (const std::string& e : filter.extensions) {
      if (!label.empty()) label += ", ";
      label += e == "*" ? std::string("*") : "*." + e;
    }
  }
  // Parentheses in the description would be taken for the pattern list.
  for (char& ch : label) {
    if (ch == '(' || ch == ')') ch = ' ';
  }
  return label + " (" + patterns + ")";
}

std::optional<std::string> choose_file(const Context& c, const ui::FileRequest& r) {
  const bool create = r.kind == ui::FileRequest::Kind::New;
  QString folder;
  // A start folder that does not exist is dropped, and Qt picks its own starting place.
  if (!r.folder.empty() && QFileInfo(qs(r.folder)).isDir()) folder = QDir(qs(r.folder)).absolutePath();
  QFileDialog dlg(c.parent, qs(r.caption), folder);
  dlg.setObjectName("qo_file_dialog");
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  // The caller decides about an existing file (the run time asks its own question).
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  dlg.setFileMode(create ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setAcceptMode(create ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!r.button.empty()) dlg.setLabelText(QFileDialog::Accept, qs(r.button));
  std::vector<ui::FileFilter> filters = r.filters();
  if (filters.empty() && r.kind == ui::FileRequest::Kind::Picture) {
    filters.push_back({"", {"bmp", "jpg", "jpeg", "gif", "png", "tif", "tiff"}});
  }
  QStringList names;
  for (const auto& f : filters) names << qs(name_filter(f));
  if (!names.isEmpty()) dlg.setNameFilters(names);
  // Lets a new file typed as "notes" become "notes.txt" when the first filter starts with txt. A
  // star is no suffix, so then the name stays as typed.
  if (create && !filters.empty() && filters.front().extensions.front() != "*") {
    dlg.setDefaultSuffix(qs(filters.front().extensions.front()));
  }
  if (create && !r.name.empty()) dlg.selectFile(qs(r.name));
  if (r.kind == ui::FileRequest::Kind::Picture) add_preview(dlg);
  if (!run(c, dlg)) return std::nullopt;
  const QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  // Cleaning removes doubled separators and dot steps: "/a//b/../c" comes back as "/a/c".
  return latin1(QDir::cleanPath(chosen.front()));
}

std::optional<std::string> choose_folder(const Context& c, std::string_view start, std::string_view caption) {
  QString folder;
  if (!start.empty() && QFileInfo(qs(start)).isDir()) folder = QDir(qs(start)).absolutePath();
  QFileDialog dlg(c.parent, qs(caption), folder);
  dlg.setObjectName("qo_folder_dialog");
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  dlg.setFileMode(QFileDialog::Directory);
  if (!run(c, dlg)) return std::nullopt;
  const QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return latin1(QDir::cleanPath(chosen.front()));
}

std::optional<ui::Rgb> choose_colour(const Context& c, ui::Rgb start) {
  QColorDialog dlg(QColor(start.r, start.g, start.b), c.parent);
  dlg.setObjectName("qo_colour_dialog");
  dlg.setOption(QColorDialog::DontUseNativeDialog, true);
  if (!run(c, dlg)) return std::nullopt;
  // The selected colour is invalid until Qt itself has accepted the dialog; a hook that only sets
  // the result leaves it so, and the current colour is used.
  const QColor q = dlg.selectedColor().isValid() ? dlg.selectedColor() : dlg.currentColor();
  return ui::Rgb{q.red(), q.green(), q.blue()};
}

std::optional<ui::FontChoice> choose_font(const Context& c, const ui::FontChoice& start) {
  QFont initial(qs(start.family));
  if (start.size > 0) initial.setPointSizeF(start.size);
  initial.setBold(start.bold);
  initial.setItalic(start.italic);
  QFontDialog dlg(initial, c.parent);
  dlg.setObjectName("qo_font_dialog");
  dlg.setOption(QFontDialog::DontUseNativeDialog, true);
  if (!run(c, dlg)) return std::nullopt;
  const QFont f = dlg.selectedFont();
  ui::FontChoice out;
  out.family = latin1(f.family());
  // Qt reports a point size of -1 for a font sized in pixels; the starting size is kept then.
  out.size = f.pointSizeF() > 0 ? f.pointSizeF() : start.size;
  out.bold = f.bold();
  out.italic = f.italic();
  if (out.family.empty()) return std::nullopt;
  return out;
}

std::optional<int> choose_item(const Context& c, const ui::ChoiceRequest& r) {
  QDialog dlg(c.parent);
  dlg.setObjectName("qo_choice_dialog");
  dlg.setWindowTitle(qs(r.caption));
  auto* layout = new QVBoxLayout(&dlg);
  if (!r.prompt.empty()) layout->addWidget(new QLabel(qs(r.prompt), &dlg));
  auto* list = new QListWidget(&dlg);
  list->setObjectName("qo_choice_list");
  for (const auto& item : r.items) list->addItem(qs(item));
  // An index outside the list preselects nothing instead of being clamped.
  if (r.current >= 0 && r.current < list->count()) list->setCurrentRow(r.current);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
  dlg.resize(360, 280);
  if (!run(c, dlg)) return std::nullopt;
  const int row = list->currentRow();
  // Accepting with no current row counts as no choice, so a returned value is a valid index into
  // r.items.
  if (row < 0 || row >= static_cast<int>(r.items.size())) return std::nullopt;
  return row;
}

}  // namespace vt::qtui::dialogs
