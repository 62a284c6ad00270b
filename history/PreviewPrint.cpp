#include "PreviewPrint.h"

#include "FileDialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>

namespace quorvane {

namespace {

QAction *printActionOf(QPrintPreviewDialog *preview)
{
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction *a : preview->findChildren<QAction *>()) {
        if (a->text() == print)
            return a;
    }
    return nullptr;
}

void printThroughDialog(QPrintPreviewDialog *preview, QPrinter *printer, const PdfFileWriter &writeFile)
{
    auto *dialog = new QPrintDialog(printer, preview);
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Its output file's completer lists folders as well.
    for (QFileSystemModel *model : dialog->findChildren<QFileSystemModel *>())
        model->setIconProvider(NameOnlyIconProvider::instance());
    QObject::connect(dialog, &QDialog::accepted, preview, [preview, printer, writeFile] {
        const QString file = printer->outputFileName();
        if (!file.isEmpty()) {
            printer->setOutputFileName(QString());
            writeFile(file);
        } else if (auto *pages = preview->findChild<QPrintPreviewWidget *>()) {
            pages->print();
        }
        preview->accept();
    });
    dialog->open();
}

void printToFile(QPrintPreviewDialog *preview, const QString &defaultFileName, const PdfFileWriter &writeFile)
{
    QFileDialog *dialog = saveFileDialog(preview, QStringLiteral("printToFileDialog"),
                                         QCoreApplication::translate("QPrintPreviewDialog", "Export to PDF"),
                                         defaultFileName, QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    QObject::connect(dialog, &QFileDialog::fileSelected, preview, [preview, writeFile](const QString &path) {
        if (path.isEmpty())
            return;
        writeFile(path);
        preview->accept();
    });
    dialog->open();
}

} // namespace

QPrintPreviewDialog *makePreviewWindow(QPrinter *printer, QWidget *parent, const QString &objectName,
                                       const QString &caption)
{
    auto *preview = new QPrintPreviewDialog(printer, parent);
    QObject::connect(preview, &QObject::destroyed, [printer] { delete printer; });
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setObjectName(objectName);
    preview->setWindowTitle(caption);
    return preview;
}

void takeOverPrint(QPrintPreviewDialog *preview, QPrinter *printer, const QString &defaultFileName,
                   PdfFileWriter writeFile)
{
    QAction *print = printActionOf(preview);
    if (!print)
        return;
    QObject::disconnect(print, &QAction::triggered, preview, nullptr);
    QObject::connect(print, &QAction::triggered, preview, [preview, printer, defaultFileName, writeFile] {
        if (printer->outputFormat() == QPrinter::NativeFormat &&
            !QPrinterInfo::availablePrinterNames().isEmpty())
            printThroughDialog(preview, printer, writeFile);
        else
            printToFile(preview, defaultFileName, writeFile);
    });
}

} // namespace quorvane
