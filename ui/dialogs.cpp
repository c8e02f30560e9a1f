#include "ui/dialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaro {

std::optional<QString> QtDialogs::openPicture(const QString& currentName, const QString& filter,
                                              QString& selectedFilter) {
  QFileDialog dlg(parent_);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist: the reader then says why it cannot open it.
  dlg.setFileMode(QFileDialog::AnyFile);
  // Show each entry as its description alone, as the filter text names it.
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  dlg.setNameFilter(filter);
  if (!selectedFilter.isEmpty()) dlg.selectNameFilter(selectedFilter);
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

std::optional<QString> QtDialogs::askName(const QString& caption, const QString& prompt,
                                          const QString& text) {
  QInputDialog dlg(parent_);
  dlg.setInputMode(QInputDialog::TextInput);
  dlg.setWindowTitle(caption);
  dlg.setLabelText(prompt);
  dlg.setTextValue(text);
  if (auto* edit = dlg.findChild<QLineEdit*>()) {
    edit->setMaxLength(255);
    edit->selectAll();
  }
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue();
}

void QtDialogs::information(const QString& text) {
  QMessageBox::information(parent_, "Information", text, QMessageBox::Ok);
}

void QtDialogs::error(const QString& text) {
  QMessageBox::critical(parent_, "Tessaro", text, QMessageBox::Ok);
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

  if (dlg.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
  transparent = Rgb{static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                    static_cast<uint8_t>(chosen.blue())};
  return list->currentRow();
}

}  // namespace tessaro
