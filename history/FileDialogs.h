#pragma once

#include <QAbstractFileIconProvider>
#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace quorvane {

// Icons and type names of a folder's entries from their names and what stat says alone. Qt's
// own provider asks the MIME database, which opens and reads every file whose name settles
// nothing (text.db, text.db-wal, text.db-shm): the close() that follows drops every POSIX lock
// the process holds on that file, SQLite's among them, and an outside reader then takes the
// WAL for unused, checkpoints it and deletes it under the station.
class NameOnlyIconProvider : public QAbstractFileIconProvider
{
public:
    // The one provider every file dialog and folder model of the process uses.
    static NameOnlyIconProvider *instance();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;
};

// A save dialog asking for one file, Qt's own (never the platform's, which may sniff the files
// it lists), with the name-only icons set before the folder's entries reach it. Not shown yet:
// the caller connects fileSelected and calls open(); the dialog deletes itself when closed.
QFileDialog *saveFileDialog(QWidget *parent, const QString &objectName, const QString &caption,
                            const QString &fileName, const QString &filter);

// The save dialog of an export as CSV or XLSX ("导出CSV", stem.csv, or "导出XLSX", stem.xlsx),
// opened; chosen gets the path picked.
void askExportFile(QWidget *parent, const QString &objectName, bool xlsx, const QString &stem,
                   const std::function<void(const QString &)> &chosen);

// Gives the name-only icons to every file dialog and folder model any window of the process
// holds when that window is shown, Qt's own dialogs included (the print preview's "Export to
// PDF", the print dialog's output file): a folder's entries reach a model only through the event
// loop, which runs after the window's show. Call once, after the application object exists.
void guardFileDialogs();

} // namespace quorvane
