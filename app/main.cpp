// Quorvane Station: reads the command line and runs the command it names, each in a file of its
// own under commands/: the window, the headless logger, the CSV export (of table data or of
// points), the XLSX export of points, the PDF report, the energy figures' CSV, XLSX and report, the meter
// probe, the printed configuration, the rows imported from the old program, and the store's backup and
// check.

#include "ConsoleLine.h"
#include "EnergyExportCommand.h"
#include "EnergyReportCommand.h"
#include "ExitCodes.h"
#include "ExportCsvCommand.h"
#include "ExportPointsCommand.h"
#include "HeadlessCommand.h"
#include "ImportRowsCommand.h"
#include "LeftBehind.h"
#include "MeasurementStore.h"
#include "Options.h"
#include "PrintConfigCommand.h"
#include "PrintRegisterMapCommand.h"
#include "ProbeCommand.h"
#include "ReportPdfCommand.h"
#include "StandardStreams.h"
#include "StoreCopyCommand.h"
#include "WindowCommand.h"

#include <QString>
#include <QStringList>
#include <QSysInfo>

#include <csignal>
#include <cstdio>

using namespace quorvane;

namespace {

PointExportRequest pointExportRequest(const Options &options)
{
    const Site &site = options.config.site;
    PointExportRequest request{options.database,
                               site.station.isEmpty() ? QSysInfo::machineHostName() : site.station,
                               options.points,
                               {},
                               options.from,
                               options.to,
                               options.outputFile,
                               options.exportXlsx ? PointFileFormat::Xlsx : PointFileFormat::Csv,
                               options.csvBom ? ByteOrderMark::With : ByteOrderMark::Without};
    for (const SitePoint &point : stationPoints(site))
        request.known.append(PointColumn{point.name, point.unit});
    return request;
}

EnergyRequest energyRequest(const Options &options)
{
    const Site &site = options.config.site;
    return EnergyRequest{options.database, site,
                         EnergyQuery{site.station.isEmpty() ? QSysInfo::machineHostName() : site.station,
                                     options.energyMeters, options.energyFrom, options.energyTo,
                                     options.energyStep},
                         options.outputFile};
}

} // namespace

int main(int argc, char *argv[])
{
    keepStandardStreamsOpen();
    // A reader that goes away (`--headless | head`) makes writes to standard output fail with
    // EPIPE, which ends the printing, instead of a SIGPIPE that would end the logging with it.
    ::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Result<Options> parsed = parseOptions(arguments);
    if (!parsed) {
        writeLine(stderr, parsed.error());
        return kExitBadArguments;
    }
    if (parsed->mode == Options::Mode::Help) {
        writeLine(stdout, optionsHelpText());
        return 0;
    }
    const Options &options = *parsed;
    for (const QString &notice : options.notices)
        writeLine(stderr, notice);

    switch (options.mode) {
    case Options::Mode::PrintConfig:
        return runPrintConfig(argc, argv, options);
    case Options::Mode::PrintRegisterMap:
        return runPrintRegisterMap(options);
    case Options::Mode::ProbeMeter:
        return runProbeMeter(argc, argv, options);
    case Options::Mode::ExportCsv:
        return runExportCsv(
            argc, argv,
            CsvExportRequest{options.database,
                             {options.from.date(), options.to.date(), options.from.time(), options.to.time()},
                             options.outputFile,
                             options.csvBom ? ByteOrderMark::With : ByteOrderMark::Without});
    case Options::Mode::ExportPoints:
        return runExportPoints(argc, argv, pointExportRequest(options));
    case Options::Mode::ReportPdf:
        return runReportPdf(argc, argv, options);
    case Options::Mode::ImportRows:
        return runImportRows(argc, argv, ImportRowsRequest{options.importFile, options.database});
    case Options::Mode::Backup:
        return runBackup(argc, argv, options.database, options.backupFile);
    case Options::Mode::CheckStore:
        return runCheckStore(argc, argv, options.database);
    case Options::Mode::EnergyExport:
        return runExportEnergy(argc, argv, energyRequest(options),
                               options.energyXlsx ? EnergyFileFormat::Xlsx : EnergyFileFormat::Csv);
    case Options::Mode::EnergyReport:
        return runEnergyReport(argc, argv, options, energyRequest(options));
    default:
        break;
    }

    // A store text that names nothing usable is told before any window opens.
    if (!options.database.isEmpty()) {
        if (const auto named = MeasurementStore::create(options.database); !named) {
            writeLine(stderr, named.error());
            return kExitBadArguments;
        }
    }

    // The store threads end before the process does, unless one is stuck in a call to a server
    // that does not answer: then the process ends at once with the code.
    if (options.mode == Options::Mode::Headless)
        return endProcess(runHeadless(argc, argv, options));
    return endProcess(runWindow(argc, argv, options));
}
