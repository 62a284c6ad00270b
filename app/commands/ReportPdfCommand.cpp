#include "ReportPdfCommand.h"

#include "ExportCsvCommand.h"
#include "ReportPdf.h"
#include "Translations.h"

#include <QGuiApplication>

namespace quorvane {

int runReportPdf(int &argc, char **argv, const Options &options)
{
    // Pages need fonts, not a screen: without a display the report renders offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    installTranslations(&app, options.language, QtTexts::Untranslated); // the pages' own texts
    const TimeRange range{options.from.date(), options.to.date(), options.from.time(), options.to.time()};
    return writeRangeFile(options.database, options.outputFile, [&](MeasurementStore &store, qint64 *rows) {
        return writeReportPdf(store, range, options.outputFile, [rows](qint64 done, qint64) {
            *rows = done;
            return true;
        });
    });
}

} // namespace quorvane
