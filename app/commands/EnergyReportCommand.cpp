/*
 * Writes the energy report as a PDF without needing a display, taking its checks from
 * checkedEnergyRequest and returning 0 or the exit code of the first step that fails. The request
 * is checked before the store is opened, and the output file is written only after the content has
 * been read.
 */
#include "EnergyReportCommand.h"

#include "ConsoleLine.h"
#include "EnergyReportPdf.h"
#include "ExitCodes.h"
#include "ExportCsvCommand.h"
#include "Translations.h"

#include <QGuiApplication>

#include <cstdio>

namespace quorvane {

int runEnergyReport(int &argc, char **argv, const Options &options, const EnergyRequest &request)
{
    // Pages need fonts, not a screen: without a display the report renders offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Constructed after the variable is set, because the platform plugin is chosen in this
    // constructor. A QT_QPA_PLATFORM the user has set is left as it is.
    QGuiApplication app(argc, argv);
    // Needs the application object, and comes before the pages are made so that their texts are
    // translated.
    installTranslations(&app, options.language, QtTexts::Untranslated); // the pages' own texts
    const Result<EnergyRequest> checked = checkedEnergyRequest(request);
    if (!checked) {
        writeLine(stderr, checked.error());
        return kExitBadArguments;
    }
    const std::unique_ptr<MeasurementStore> store = openNamedToRead(checked->database);
    if (!store)
        return kExitFailure;
    const Result<EnergyReportContent> content = readEnergyReport(*store, checked->site, checked->query);
    if (!content) {
        writeLine(stderr, "Cannot read the store: " + content.error());
        return kExitFailure;
    }
    if (const Status written = writeEnergyReportPdf(EnergyReport(*content), checked->outputFile,
                                                    OutputFile::Reader::Wait, store.get());
        !written) {
        writeLine(stderr, QString("Cannot write %1: %2").arg(checked->outputFile, written.error()));
        return kExitFailure;
    }
    return 0;
}

} // namespace quorvane
