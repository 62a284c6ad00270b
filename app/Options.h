#pragma once

#include "EnergyFigures.h"
#include "ListenAddress.h"
#include "MqttAddress.h"
#include "Result.h"
#include "StationConfig.h"
#include "Translations.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// What the command line asks of the station.
struct Options
{
    enum class Mode
    {
        Window,
        Headless,
        ExportCsv,
        ExportPoints, // --export-csv or --export-xlsx with --points: the readings of points
        ReportPdf,
        EnergyExport,     // --energy-csv or --energy-xlsx: the energy figures of meters
        EnergyReport,     // --energy-report: the printable energy report of a month or a day as PDF
        PrintConfig,      // print configLines(config) and exit
        PrintRegisterMap, // print the Modbus TCP registers of the configuration and exit
        ProbeMeter,       // read the address and protocol of the one meter on the line, print them and exit
        ImportRows,       // take the rows of an mdb-export CSV into table data and exit
        Backup,           // copy the SQLite store to a file and exit
        CheckStore,       // check the store, print its counts and times and exit
        Help              // print optionsHelpText() and exit
    };

    Mode mode = Mode::Window;
    QString port; // device path; empty: serial port 1
    bool simulate = false;
    // The simulated bus as a real line (site mode); also when --simulate meets a configuration that
    // gives the meters addresses, so the station reads what it asks for.
    bool simulateSite = false;
    QString database; // empty: text.db in the application folder
    QString outputFile;
    // --csv-bom: the CSV starts with the UTF-8 byte order mark.
    bool csvBom = false;
    // --points: the points exported, in column order; --export-xlsx: as XLSX rather than CSV.
    QStringList points;
    bool exportXlsx = false;
    QDateTime from; // start date and start time of the range (export and report)
    QDateTime to;   // end date and end time of the range
    // The energy figures: --energy-xlsx as XLSX rather than CSV; --meters (empty: every meter with
    // an energy point); the whole local days of --from..--to, or of --month (at a day's step) or
    // --day (at an hour's) for the report; --step.
    bool energyXlsx = false;
    QStringList energyMeters;
    QDate energyFrom;
    QDate energyTo;
    EnergyStep energyStep = EnergyStep::Day;
    Language language = Language::Chinese;
    // --modbus-tcp [HOST:]PORT: the address the Modbus TCP server listens on; port 0: no server.
    QString modbusTcpHost;
    quint16 modbusTcpPort = 0;
    // --config FILE overridden by the command line; port and database above are the ones in force.
    StationConfig config;
    // --http: the address the status page, /metrics and /api are served on; no port: not served.
    QString httpHost;
    quint16 httpPort = 0;
    QStringList notices; // which of two settings is used, said on standard error at the start
    // --mqtt: the broker the readings and rows are published to; none unless given.
    std::optional<MqttAddress> mqtt;
    QString mqttPasswordFile; // empty: the password, if any, from QUORVANE_MQTT_PASSWORD
    QString mqttCaFile;       // mqtts:// only; empty: the system's CA store
    // --import-rows: the CSV (or "-", standard input); --backup: the copy's file.
    QString importFile;
    QString backupFile;
    // --backup-every: a logging station's backups of its SQLite store, 0: none; --backup-keep: how
    // many of them are kept.
    qint64 backupEveryMs = 0;
    int backupKeep = 7;
};

// Parses the arguments (the first one is the program name), or says why they are refused. Never
// exits the process.
Result<Options> parseOptions(const QStringList &arguments);

QString optionsHelpText();

// The outputs' settings in force, as configLines prints the station's ("mqtt/url=... # source"),
// an output left off with an empty value by default. A password is never printed: ******** and
// where it comes from (the file of --mqtt-password-file or QUORVANE_MQTT_PASSWORD) when there is one.
QStringList outputLines(const Options &options, const QByteArray &mqttPassword);

} // namespace quorvane
