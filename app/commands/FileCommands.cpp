#include "FileCommands.h"

#include "ConsoleLine.h"
#include "CsvExport.h"
#include "DataReport.h"
#include "ExitCodes.h"
#include "StationStores.h"
#include "Translations.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

namespace quorvane {

namespace {

TimeRange rangeOf(const Options &options)
{
    return TimeRange{options.from.date(), options.to.date(), options.from.time(), options.to.time()};
}

// One pass over the range into options.outputFile, no window.
int writeFile(Options options)
{
    if (const Status resolved = resolveDatabase(&options); !resolved) {
        writeLine(stderr, resolved.error());
        return kExitFailure;
    }
    auto opened = openToRead(options.database);
    if (!opened) {
        writeLine(stderr, "Cannot open the store: " + opened.error());
        return kExitFailure;
    }
    MeasurementStore &store = **opened;
    // The rows the export wrote, as it tells them at its end.
    qint64 rows = 0;
    const Status written =
        options.mode == Options::Mode::ExportCsv
            ? exportCsv(
                  store, rangeOf(options), options.outputFile,
                  [&rows](qint64 done) {
                      rows = done;
                      return true;
                  },
                  OutputFile::Reader::Wait, options.csvBom ? ByteOrderMark::With : ByteOrderMark::Without)
            : writeReportPdf(store, rangeOf(options), options.outputFile, [&rows](qint64 done, qint64) {
                  rows = done;
                  return true;
              });
    if (!written) {
        writeLine(stderr, QString("Cannot write %1: %2").arg(options.outputFile, written.error()));
        return kExitFailure;
    }
    // A file with the header alone looks like a failed export: say that the range had no rows.
    if (rows == 0)
        writeLine(stderr, "0 rows");
    return 0;
}

} // namespace

int runExportCsv(int &argc, char **argv, const Options &options)
{
    QCoreApplication app(argc, argv);
    return writeFile(options);
}

int runReportPdf(int &argc, char **argv, const Options &options)
{
    // Pages need fonts, not a screen: without a display the report renders offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    installTranslations(&app, options.language, QtTexts::Untranslated); // the pages' own texts
    return writeFile(options);
}

} // namespace quorvane
