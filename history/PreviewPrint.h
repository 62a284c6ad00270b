#pragma once

#include <QString>

#include <functional>

class QPrintPreviewDialog;
class QPrinter;
class QWidget;

namespace quorvane {

// A print preview window over the printer, which it owns: the printer goes with the window, and
// the window is deleted when closed. Not shown yet.
QPrintPreviewDialog *makePreviewWindow(QPrinter *printer, QWidget *parent, const QString &objectName,
                                       const QString &caption);

// Writes the preview's pages as a PDF file at the path (as OutputFile writes: a regular file
// replaced only once complete, a device or FIFO written in place), reporting a failure itself.
using PdfFileWriter = std::function<void(const QString &path)>;

// Takes over the "Print" action of a print preview. Printing to a printer of the print system
// still goes through the print dialog and the preview's own pages; printing to a file (the print
// dialog's "Print to File", or the only way when no printer is installed) goes to writeFile
// instead of Qt's PDF engine, which truncates the file in place and drops every write failure.
// The file is asked for with saveFileDialog(), the default name being defaultFileName.
void takeOverPrint(QPrintPreviewDialog *preview, QPrinter *printer, const QString &defaultFileName,
                   PdfFileWriter writeFile);

} // namespace quorvane
