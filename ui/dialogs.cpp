// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace tessaro {

int TitleRoom(const QString& title) {
  QFont font = QApplication::font();
  font.setBold(true);
  // The window icon at the left, the close box and the frame at the right.
  return QFontMetrics(font).horizontalAdvance(title) + 120;
}

namespace {

// A dialog whose layout fixes its size goes by the layout's minimum: a
// spacer as wide as the title holds it open.
void MakeRoomForTitle(QDialog& dlg) {
  const int room = TitleRoom(dlg.windowTitle());
  dlg.setMinimumWidth(std::max(dlg.minimumWidth(), room));
  if (QLayout* layout = dlg.layout())
    layout->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
}

// A message box sizes itself to its text whatever its minimum width; a
// spacer across its grid holds it open.
void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(TitleRoom(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  box.exec();
}

constexpr int ThumbnailSize = 160;

}  // namespace

PicturePreview::PicturePreview(const PictureFacility& facility, QWidget* parent)
    : QWidget(parent), facility_(facility) {
  setObjectName("PicturePreview");
  image_ = new QLabel(this);
  image_->setObjectName("PreviewImage");
  image_->setFixedSize(ThumbnailSize, ThumbnailSize);
  image_->setAlignment(Qt::AlignCenter);
  image_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  size_ = new QLabel(this);
  size_->setObjectName("PreviewSize");
  size_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(image_);
  layout->addWidget(size_);
  layout->addStretch();
}

void PicturePreview::Show(const QString& path) {
  image_->clear();
  size_->clear();
  if (!QFileInfo(path).isFile()) return;
  Picture picture;
  try {
    // Icons preview their first image without asking which.
    picture = facility_.Read(QFile::encodeName(path).toStdString(),
                             [](const std::vector<IconEntry>& entries, Rgb&) {
                               return entries.empty() ? std::nullopt : std::optional<int>(0);
                             });
  } catch (const std::exception&) {
    return;  // the reader will say why when the file is opened
  }
  if (picture.empty()) return;
  size_->setText(QString("%1 x %2").arg(picture.width).arg(picture.height));
  // Each thumbnail pixel takes the picture's pixel under its centre.
  const QSize box(ThumbnailSize - 4, ThumbnailSize - 4);
  const QSize thumb = QSize(picture.width, picture.height).scaled(box, Qt::KeepAspectRatio);
  const int w = std::max(1, std::min(thumb.width(), picture.width));
  const int h = std::max(1, std::min(thumb.height(), picture.height));
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const int sy = static_cast<int>((int64_t{y} * 2 + 1) * picture.height / (int64_t{h} * 2));
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>((int64_t{x} * 2 + 1) * picture.width / (int64_t{w} * 2));
      const Rgb c = picture.at(sx, sy);
      line[x] = qRgb(c.r, c.g, c.b);
    }
  }
  image_->setPixmap(QPixmap::fromImage(img));
}

std::optional<QString> QtDialogs::openPicture(const QString& currentName, const QString& dir,
                                              const QString& filter, QString& selectedFilter) {
  QFileDialog dlg(parent_);
  // Our own dialog, which takes the preview pane beside its file list.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (facility_) {
    auto* preview = new PicturePreview(*facility_, &dlg);
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
      grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, &PicturePreview::Show);
  }
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist: the reader then says why it cannot open it.
  dlg.setFileMode(QFileDialog::AnyFile);
  // Show each entry as its description alone, as the filter text names it.
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  dlg.setNameFilter(filter);
  if (!selectedFilter.isEmpty()) dlg.selectNameFilter(selectedFilter);
  if (!dir.isEmpty()) dlg.setDirectory(dir);
  if (!currentName.isEmpty()) dlg.selectFile(currentName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  // The dialog names the entry by its description alone; keep the whole
  // entry, which selects it again next time.
  const QString shown = dlg.selectedNameFilter();
  for (const QString& entry : filter.split(";;"))
    if (entry == shown || entry.left(entry.lastIndexOf(" (")) == shown) selectedFilter = entry;
  return dlg.selectedFiles().first();
}

std::optional<QString> QtDialogs::saveWave(const QString& proposedName, const QString& dir) {
  QFileDialog dlg(parent_);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter("Wave files (*.wav)");
  dlg.setDirectory(dir);
  dlg.selectFile(proposedName);
  // No default suffix: a name typed without one is used as typed. Qt asks
  // before an existing file is replaced.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().first();
}

std::optional<QString> QtDialogs::openRecording(const QString& currentName, const QString& dir,
                                                const QString& filter, QWidget* over) {
  QFileDialog dlg(over ? over : parent_, "Open recording");
  // Looks as the picture open dialog does, without its preview.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist: the view then says why it cannot show it.
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  dlg.setNameFilter(filter);
  if (!dir.isEmpty()) dlg.setDirectory(dir);
  if (!currentName.isEmpty()) dlg.selectFile(currentName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().first();
}

std::optional<QString> QtDialogs::savePicture(const QString& proposedName, const QString& dir,
                                              QWidget* over) {
  QFileDialog dlg(over ? over : parent_);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter("PNG pictures (*.png)");
  dlg.setDefaultSuffix("png");
  if (!dir.isEmpty()) dlg.setDirectory(dir);
  dlg.selectFile(proposedName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().first();
}

std::optional<Rgb> QtDialogs::chooseColour(Rgb current) {
  const QColor c =
      QColorDialog::getColor(QColor(current.r, current.g, current.b), parent_, "Background colour");
  if (!c.isValid()) return std::nullopt;
  return Rgb{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
             static_cast<uint8_t>(c.blue())};
}

std::optional<QString> QtDialogs::askName(const QString& caption, const QString& prompt,
                                          const QString& text, QWidget* over) {
  QInputDialog dlg(over ? over : parent_);
  dlg.setInputMode(QInputDialog::TextInput);
  dlg.setWindowTitle(caption);
  dlg.setLabelText(prompt);
  dlg.setTextValue(text);
  dlg.setCancelButtonText(dlg.cancelButtonText());  // lays the dialog out, as it is
  MakeRoomForTitle(dlg);
  if (auto* edit = dlg.findChild<QLineEdit*>()) {
    edit->setMaxLength(255);
    edit->selectAll();
  }
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue();
}

void QtDialogs::information(const QString& text, QWidget* over) {
  ShowMessage(over ? over : parent_, QMessageBox::Information, "Information", text);
}

void QtDialogs::error(const QString& text, QWidget* over) {
  ShowMessage(over ? over : parent_, QMessageBox::Critical, "Tessaro", text);
}

std::optional<int> QtDialogs::choose(const QString& title, const QString& text,
                                     const QStringList& choices, QWidget* over) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, over ? over : parent_);
  std::vector<QAbstractButton*> buttons;
  for (const QString& c : choices) buttons.push_back(box.addButton(c, QMessageBox::AcceptRole));
  if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  box.exec();
  const auto taken = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  if (taken == buttons.end()) return std::nullopt;
  return static_cast<int>(taken - buttons.begin());
}

QString IconEntryText(const IconEntry& e) {
  return QString::asprintf("%s %d x %d %d bit", e.cursor ? "Cursor" : "Icon", e.width, e.height,
                           e.bits);
}

std::optional<int> QtDialogs::chooseIcon(const std::vector<IconEntry>& entries, Rgb& transparent) {
  QDialog dlg(parent_);
  dlg.setWindowTitle("Select icon to import from file");
  auto* list = new QListWidget(&dlg);
  for (const IconEntry& e : entries) list->addItem(IconEntryText(e));
  if (!entries.empty()) list->setCurrentRow(0);

  auto* colour = new QPushButton("Transparent color", &dlg);
  auto* ok = new QPushButton("&Ok", &dlg);
  auto* cancel = new QPushButton("&Cancel", &dlg);
  ok->setDefault(true);

  QColor chosen(transparent.r, transparent.g, transparent.b);
  QObject::connect(colour, &QPushButton::clicked, &dlg, [&] {
    const QColor c = QColorDialog::getColor(chosen, &dlg);
    if (c.isValid()) chosen = c;
  });
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(colour);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(list);
  layout->addLayout(buttons);
  MakeRoomForTitle(dlg);

  if (dlg.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
  transparent = Rgb{static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                    static_cast<uint8_t>(chosen.blue())};
  return list->currentRow();
}

}  // namespace tessaro
