/*
 * Describes the whole command line and registers it with a QCommandLineParser. Each option member
 * holds its name, help text and, where it takes one, the name of its value; two also carry a
 * default. Constructing the object hands copies of them to `parser`. After a parse the same
 * members are passed to isSet() and value(), which look the option up by its first name. No value
 * or combination of options is checked here: that is left to parseOptions(). The help text needs
 * only a constructed object, without a parse.
 */
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace quorvane {

// Every option of the command line with its help text, in the order --help lists them. Read by
// parseOptions(); nothing else parses the command line.
struct OptionParser
{
    // Keeps copies of the options registered in the constructor and, after parse(), the values
    // found, so the object has to live as long as its values are being read.
    QCommandLineParser parser;
    // The third argument, the value's name, is what makes an option take a value; the options
    // without one are flags, for which only isSet() tells anything. `--port=` counts as set with
    // an empty value, a case parseOptions() refuses.
    QCommandLineOption port{"port", "Serial device of the RS-485 line (default: serial port 1, /dev/ttyS0).",
                            "DEVICE"};
    QCommandLineOption simulate{"simulate", "Run on the built-in simulated bus instead of a serial port."};
    // The parser knows no link between this flag and `simulate`: isSet(simulate) stays false when
    // only this one is given. parseOptions() joins the two, so code after it should test
    // Options::simulate.
    QCommandLineOption simulateSite{
        "simulate-site",
        "Run on the built-in simulated bus as on a real line: each meter answers only its own address "
        "(the addresses of --config, else 000000000001 and 000000000002) in its own protocol, meters "
        "answering a broadcast read together garble each other, and the module answers at its "
        "configured slave and register. Implies --simulate."};
    QCommandLineOption headless{"headless",
                                "Run without a window: automatic mode from the start, a line per reading."};
    QCommandLineOption database{"database",
                                "Store: an SQLite file PATH, or postgresql://user@host:port/dbname "
                                "(default: text.db beside the executable, or in the user's data folder when "
                                "that folder is not writable).",
                                "DB"};
    // The range in this text is written out, while parseOptions() checks against
    // StationConfig::kMostKeptDays; a change of that constant has to be carried over here by hand.
    QCommandLineOption keepRawDays{
        "keep-raw-days",
        "Keep the raw rows and readings of the last N days (1 to 36500); older ones "
        "are removed in the background, their summary per minute and hour kept "
        "(default: every raw row kept).",
        "N"};
    QCommandLineOption exportCsv{"export-csv",
                                 "Write the rows of --from..--to as UTF-8 CSV to FILE and exit.", "FILE"};
    QCommandLineOption csvBom{"csv-bom",
                              "Start the --export-csv file with the UTF-8 byte order mark, so that Excel "
                              "opened by a double click reads it as UTF-8."};
    QCommandLineOption exportXlsx{"export-xlsx",
                                  "Write the readings of the --points of --from..--to as an XLSX workbook to "
                                  "FILE and exit.",
                                  "FILE"};
    // Optional with --export-csv, where it switches from rows to readings, but required by
    // --export-xlsx, which has no form without points.
    QCommandLineOption points{"points",
                              "With --export-csv or --export-xlsx: the readings of these points of the "
                              "station (table reading), a column each, instead of the rows of table data.",
                              "DEVICE.QUANTITY,..."};
    QCommandLineOption reportPdf{"report-pdf", "Write the report of --from..--to as PDF to FILE and exit.",
                                 "FILE"};
    QCommandLineOption energyCsv{"energy-csv",
                                 "Write the energy used by the --meters over the whole local days "
                                 "--from..--to (\"YYYY-MM-DD\") per --step as UTF-8 CSV to FILE and exit.",
                                 "FILE"};
    QCommandLineOption energyXlsx{"energy-xlsx", "As --energy-csv, as an XLSX workbook.", "FILE"};
    QCommandLineOption energyReport{"energy-report",
                                    "Write the energy report of the --meters for a --month (a row a day) "
                                    "or a --day (a row an hour) as PDF to FILE and exit.",
                                    "FILE"};
    // No default is given to the parser, so when this is absent parseOptions() leaves the step
    // that Options starts with.
    QCommandLineOption step{"step", "With --energy-csv or --energy-xlsx: hour, day (the default) or month.",
                            "STEP"};
    QCommandLineOption meters{"meters",
                              "With --energy-csv, --energy-xlsx or --energy-report: these meters, in this "
                              "order (default: every meter with an energy point).",
                              "M01,M02,..."};
    QCommandLineOption month{"month", "With --energy-report: the month reported, \"YYYY-MM\".", "MONTH"};
    QCommandLineOption day{"day", "With --energy-report: the day reported, \"YYYY-MM-DD\".", "DATE"};
    // Two readers share this option and `to`: the energy exports take a plain date through
    // readDay(), the other exports a date with a time through readDateTime(). A text that suits
    // one is refused by the other.
    QCommandLineOption from{"from",
                            "Start date and start time of the range: \"YYYY-MM-DD HH:MM:SS\" (the first "
                            "whole day, \"YYYY-MM-DD\", for --energy-csv and --energy-xlsx).",
                            "DATETIME"};
    QCommandLineOption to{"to",
                          "End date and end time of the range: \"YYYY-MM-DD HH:MM:SS\" (the last whole "
                          "day, included, for --energy-csv and --energy-xlsx).",
                          "DATETIME"};
    // The default "zh" sits in the parser, so value() yields it when the option is absent and
    // parseOptions() needs no isSet() test.
    QCommandLineOption language{
        "language",
        "Language of the interface: zh (the default), en, or system (English where the "
        "system's language is English, else Chinese).",
        "LANG", "zh"};
    QCommandLineOption config{
        "config",
        "Read the settings of the line, the meters, the temperature module and the store "
        "from the INI FILE; --port, --simulate and --database win over it.",
        "FILE"};
    QCommandLineOption printConfig{"print-config",
                                   "Print every setting in force, with where it came from, and exit."};
    QCommandLineOption printRegisterMap{
        "print-register-map",
        "Print the Modbus TCP registers (the main window's ten, then two for each point of [modbus_tcp] "
        "map= of --config, or for every point of the site) as register, reference, type, point and unit, "
        "and exit."};
    QCommandLineOption probeMeter{
        "probe-meter",
        "With one DL/T 645 meter alone on the line of --port (or [line] port of --config), read its address "
        "(1997 first, then 2007, at 1200 baud 8E1), print it as the lines address=... and protocol=... of a "
        "meter's section of the configuration file, and exit: 0 when one meter answered, 1 when none did, "
        "when the answer was garbled (several meters answering) or the port could not be opened."};
    QCommandLineOption modbusTcp{"modbus-tcp",
                                 "Serve the readings and the rows as read-only Modbus TCP registers, unit 1, "
                                 "on [HOST:]PORT; HOST is an IP address or localhost, 127.0.0.1 when left "
                                 "out (an IPv6 address in brackets: [::1]:1502). Off unless given.",
                                 "[HOST:]PORT"};
    QCommandLineOption http{"http",
                            "Serve the status page, Prometheus /metrics and the JSON /api on [HOST:]PORT "
                            "(HOST as for --modbus-tcp, 127.0.0.1 when left out; 0.0.0.0 serves every "
                            "interface). Read-only; off unless given.",
                            "[HOST:]PORT"};
    QCommandLineOption mqtt{"mqtt",
                            "Publish the readings and every logged row to an MQTT broker at "
                            "mqtt://[user@]host[:port][/prefix] (port 1883, prefix quorvane), or "
                            "mqtts://... over TLS (port 8883). The password is read from "
                            "QUORVANE_MQTT_PASSWORD or --mqtt-password-file, never from the address.",
                            "URL"};
    // parseOptions() keeps only the name of this file; it does not open it.
    QCommandLineOption mqttPasswordFile{"mqtt-password-file",
                                        "Read the MQTT password from the first line of FILE (wins over "
                                        "QUORVANE_MQTT_PASSWORD).",
                                        "FILE"};
    QCommandLineOption mqttCa{
        "mqtt-ca", "Trust the CA certificates (PEM) in FILE for mqtts:// instead of the system's.", "FILE"};
    QCommandLineOption importRows{
        "import-rows",
        "Take the rows of the old program's table data, as `mdb-export text.mdb data` writes them (FILE, or "
        "- "
        "for standard input), into table data of --database, leaving out the rows whose date and time it "
        "holds, and exit.",
        "FILE"};
    QCommandLineOption backup{
        "backup",
        "Copy the SQLite store (--database, or the default one) to FILE while a station "
        "may be logging into it, checked, and exit.",
        "FILE"};
    QCommandLineOption checkStore{
        "check-store", "Check the integrity of the SQLite store, print its rows and the times they "
                       "span, and exit: 1 when the check fails."};
    QCommandLineOption backupEvery{
        "backup-every",
        "While logging, copy the SQLite store beside it every DURATION (24h, 30min, "
        "90s), named with the copy's time.",
        "DURATION"};
    // The default "7" is text and passes through the same number and range check as a typed value.
    // A default does not make isSet() true, which is how parseOptions() can refuse --backup-keep
    // without --backup-every and still accept a run that gives neither.
    QCommandLineOption backupKeep{"backup-keep", "With --backup-every: keep the newest N copies (default 7).",
                                  "N", "7"};
    // Registered as an ordinary flag rather than through Qt's addHelpOption(), so parseOptions()
    // decides what help takes precedence over.
    QCommandLineOption help{QStringList{"h", "help"}, "Show this help."};

    // Registers every member once. A member left out of these calls would be an unknown option to
    // parse(). --help lists the options in the order of registration here, not in the order of the
    // members: `csvBom`, declared next to `exportCsv`, is listed after `help`.
    OptionParser()
    {
        parser.setApplicationDescription(
            "Quorvane Station: polls two DL/T 645 meters (1997 or 2007) and a Modbus RTU "
            "temperature module on one RS-485 line and logs the readings.");
        // Makes `-port` mean the same as `--port`; by Qt's default it would be taken as the short
        // options p, o, r and t. `-h` still works, being a registered name of one letter.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // The parser stores copies, so changing a member after this call would alter neither the
        // parsing nor the help.
        parser.addOptions({port,
                           simulate,
                           simulateSite,
                           headless,
                           database,
                           keepRawDays,
                           exportCsv,
                           reportPdf,
                           from,
                           to,
                           language,
                           config,
                           printConfig,
                           printRegisterMap,
                           probeMeter,
                           mqtt,
                           mqttPasswordFile,
                           mqttCa,
                           modbusTcp,
                           http,
                           help});
        // Names have to be unique over all these calls, since Qt does not register an option whose
        // name is already taken.
        parser.addOption(csvBom);
        parser.addOptions({exportXlsx, points});
        parser.addOptions({importRows, backup, checkStore, backupEvery, backupKeep});
        parser.addOptions({energyCsv, energyXlsx, energyReport, step, meters, month, day});
    }
};

} // namespace quorvane
