// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableExport.h"

#include "ResultsModel.h"
#include "results_export.h"
#include "table_text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace runvela {

QString ChooseCsvFile(QWidget* parent, const QString& suggestedPath) {
    QFileDialog dialog(parent, QStringLiteral("Save as CSV"), suggestedPath,
                       QStringLiteral("CSV files (*.csv);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString WriteFileAtomically(const QString& path, const std::string& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const auto size = static_cast<qint64>(content.size());
    // QSaveFile takes a short write (a full disk) for a whole one and would commit half a file;
    // flushing tells, though with no reason of its own, so the system's is kept.
    errno = 0;
    if (file.write(content.data(), size) != size || !file.flush()) {
        const int error = errno;
        QString reason = file.errorString();
        if (error != 0 && file.error() == QFileDevice::WriteError)
            reason = QString::fromLocal8Bit(std::strerror(error));
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

void PutOnClipboard(const TextTable& table) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(ToTsv(table)));
    data->setHtml(QString::fromStdString(ToHtml(table)));
    QApplication::clipboard()->setMimeData(data);
}

CalendarTime LocalTimeNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

} // namespace runvela

namespace {

// Where the next save dialog opens: the folder of the last save in this session.
QString& SaveFolder() {
    static QString folder = [] {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QDir(documents).exists() ? documents : QDir::homePath();
    }();
    return folder;
}

const ResultsModel* ModelOf(const QTableView& view) {
    return qobject_cast<const ResultsModel*>(view.model());
}

} // namespace

TableExport::TableExport(QTableView* view, char decimalSeparator, const runvela::ExportSeams& seams,
                         std::function<runvela::CalendarTime()> started)
    : QObject(view), view_(view), decimalSeparator_(decimalSeparator), seams_(seams),
      started_(std::move(started)), copyTable_(new QAction(QStringLiteral("Copy table"), this)),
      save_(new QAction(QStringLiteral("Save as CSV…"), this)) {
    copyTable_->setObjectName(QStringLiteral("CopyTable"));
    save_->setObjectName(QStringLiteral("SaveAsCsv"));
    save_->setShortcut(QKeySequence::Save);
    save_->setShortcutContext(Qt::WindowShortcut);
    // Ctrl+S must work before the menu has ever been opened.
    view->addAction(save_);
    connect(copyTable_, &QAction::triggered, this, &TableExport::copyTable);
    connect(save_, &QAction::triggered, this, &TableExport::save);
    // The menu shows Ctrl+C beside "Copy table"; in the table itself Ctrl+C copies the selection
    // (the whole table when nothing is selected), instead of the view's own copy, which takes only
    // the current cell.
    copyTable_->setShortcut(QKeySequence::Copy);
    copyTable_->setShortcutContext(Qt::WidgetShortcut);
    view->installEventFilter(this);
}

bool TableExport::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return false;
    if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
        return false;
    // Taken as a key of the table's own, so the menu's shortcut never fires here.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        copySelection();
    return true;
}

void TableExport::copySelection() {
    const ResultsModel* model = ModelOf(*view_);
    if (model == nullptr)
        return;
    const QItemSelection selection = view_->selectionModel()->selection();
    if (selection.isEmpty()) {
        copyTable();
        return;
    }
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QItemSelectionRange& range : selection) {
        top = std::min(top, range.top());
        left = std::min(left, range.left());
        bottom = std::max(bottom, range.bottom());
        right = std::max(right, range.right());
    }
    // Model row r, column c is the grid's row r + 1, column c + 1.
    const bool wholeColumns = top == 0 && bottom == model->rowCount() - 1;
    const bool wholeRows = left == 0 && right == model->columnCount() - 1;
    if (wholeColumns && wholeRows) {
        copyTable();
        return;
    }
    runvela::PutOnClipboard(runvela::GridCells(model->grid(), wholeRows ? 0 : left + 1,
                                               wholeColumns ? 0 : top + 1, right + 1, bottom + 1));
}

void TableExport::copyTable() {
    if (const ResultsModel* model = ModelOf(*view_))
        runvela::PutOnClipboard(runvela::WholeGridWithUnits(model->grid()));
}

bool TableExport::save() {
    const ResultsModel* model = ModelOf(*view_);
    if (model == nullptr)
        return false;
    return runvela::SaveTable(view_->window(), seams_, runvela::CsvFileName(started_()), [&] {
        return runvela::ResultsCsv(model->grid(), decimalSeparator_);
    });
}

bool runvela::SaveTable(QWidget* parent, const ExportSeams& seams, const std::string& fileName,
                        const std::function<std::string()>& csv) {
    const QString suggested = QDir(SaveFolder()).filePath(QString::fromStdString(fileName));
    const QString path = seams.chooseFile(parent, suggested);
    if (path.isEmpty())
        return false;
    SaveFolder() = QFileInfo(path).absolutePath();
    const QString reason = WriteFileAtomically(path, csv());
    if (reason.isEmpty())
        return true;
    seams.presentError(
        {QStringLiteral("The table could not be saved to %1.").arg(QDir::toNativeSeparators(path)),
         reason});
    return false;
}
