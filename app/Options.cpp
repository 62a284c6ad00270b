/*
 * Turns the command line into an Options value, or into a failure with a message for the user, and
 * formats the help text and the network output settings for printing. parseOptions() works in
 * stages: it reads the configuration, lays the command line over it, settles the mode to run, then
 * checks the HTTP and MQTT options against that mode. Later stages read fields filled by earlier
 * ones, so their order matters. The small readers each check one kind of value, and the first
 * failure ends the parse.
 */
#include "Options.h"

#include "AddressText.h"
#include "AlarmConfig.h"
#include "OptionParser.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// Used both to read --from and --to and to print them back in messages, so a range is shown in the
// form in which it has to be typed.
constexpr char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// `option` is the name without its dashes, which the message adds. The result is in local time, as
// QDateTime::fromString() gives it when the format names no zone.
Result<QDateTime> readDateTime(const QString &text, const char *option)
{
    const QDateTime value = QDateTime::fromString(text.trimmed(), kDateTimeFormat);
    if (!value.isValid())
        return fail(
            QString("--%1 needs a date and time as \"YYYY-MM-DD HH:MM:SS\", not \"%2\"").arg(option, text));
    return value;
}

// The points of --points: DEVICE.QUANTITY each, as the site names them, each once.
Result<QStringList> readPoints(const QString &text)
{
    // Checks the form only: two names joined by one dot. Whether the site has such a point is not
    // looked up here.
    static const QRegularExpression point(QStringLiteral("^[A-Za-z0-9_-]{1,32}\\.[A-Za-z0-9_-]{1,32}$"));
    QStringList points;
    // split() keeps empty parts, so an empty text, a doubled comma or a trailing one yields an
    // empty name, which the pattern refuses. "M01.energy, M02.energy" passes, as each part is
    // trimmed.
    for (const QString &item : text.split(u',')) {
        const QString name = item.trimmed();
        if (!point.match(name).hasMatch())
            return fail(QString("--points: \"%1\" is not a point: DEVICE.QUANTITY, as M01.energy (names of "
                                "letters, digits, _ and -, at most 32 characters)")
                            .arg(name));
        // The comparison is exact, so names that differ in case count as two points. The order
        // typed is the order returned.
        if (points.contains(name))
            return fail(QString("--points names %1 twice").arg(name));
        points << name;
    }
    return points;
}

// 24h, 30min, 90s, 2d: the period of the station's backups.
Result<qint64> readPeriod(const QString &text)
{
    // Six digits at most keep the product below in range: 999999d is about 8.6e13 ms, far inside a
    // qint64.
    static const QRegularExpression period(QStringLiteral("^([0-9]{1,6})(s|min|h|d)$"));
    const QRegularExpressionMatch match = period.match(text.trimmed());
    // A text that does not match and a count of zero both end as 0, so the one test below refuses
    // "abc" and "0h" alike. A successful result is therefore above zero, and parseOptions() can
    // use `backupEveryMs > 0` to mean that the option was given.
    const qint64 count = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    if (count <= 0)
        return fail(QString("--backup-every needs a period such as 24h, 30min or 90s, not \"%1\"").arg(text));
    const QString unit = match.captured(2);
    // Seconds in one unit, turned into milliseconds by the return: 30min gives 30 * 60 * 1000 =
    // 1800000.
    const qint64 seconds = unit == "d" ? 86400 : unit == "h" ? 3600 : unit == "min" ? 60 : 1;
    return count * seconds * 1000;
}

// A whole local day of the energy figures.
Result<QDate> readDay(const QString &text, const char *option)
{
    // A day that the calendar lacks, such as 2023-02-30, is invalid and refused, as is a date
    // followed by a time. The message quotes at most 40 characters of the text.
    const QDate value = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!value.isValid())
        return fail(QString("--%1 needs a date as \"YYYY-MM-DD\", not \"%2\"").arg(option, text.left(40)));
    return value;
}

// The meters of --meters: device names as the site names them, each once.
Result<QStringList> readMeters(const QString &text)
{
    // The form of a device name, the same as either half of a point in readPoints(). Empty parts
    // between commas fail it too.
    static const QRegularExpression device(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    QStringList meters;
    for (const QString &item : text.split(u',')) {
        const QString name = item.trimmed();
        if (!device.match(name).hasMatch())
            return fail(QString("--meters: \"%1\" is not a device's name (letters, digits, _ and -, at most "
                                "32 characters)")
                            .arg(name.left(40)));
        if (meters.contains(name))
            return fail(QString("--meters names %1 twice").arg(name));
        meters << name;
    }
    return meters;
}

// --energy-csv, --energy-xlsx and --energy-report: the file, the meters and the days.
Status readEnergyOptions(const OptionParser &p, Options &o)
{
    // Expects that exactly one of the three energy options is set, which parseOptions() makes sure
    // of before the call; --energy-csv is simply what remains when the other two are not set.
    // Fields of `o` are filled along the way, so after a failure `o` is only partly set and must
    // be dropped, as the caller does.
    const bool report = p.parser.isSet(p.energyReport);
    const QCommandLineOption &file = report                         ? p.energyReport
                                     : p.parser.isSet(p.energyXlsx) ? p.energyXlsx
                                                                    : p.energyCsv;
    const QString option = "--" + file.names().constFirst();
    o.mode = report ? Options::Mode::EnergyReport : Options::Mode::EnergyExport;
    o.energyXlsx = p.parser.isSet(p.energyXlsx);
    o.outputFile = p.parser.value(file);
    if (o.outputFile.isEmpty())
        return fail(QString("%1 needs a file name").arg(option));
    // Without --meters the list stays as Options starts it, and no meter is looked up here.
    if (p.parser.isSet(p.meters)) {
        Result<QStringList> named = readMeters(p.parser.value(p.meters));
        if (!named)
            return named.failure();
        o.energyMeters = std::move(named).value();
    }
    if (report) {
        if (p.parser.isSet(p.from) || p.parser.isSet(p.to) || p.parser.isSet(p.step))
            return fail("--energy-report reports a --month or a --day: --from, --to and --step do not apply");
        const bool month = p.parser.isSet(p.month);
        // The two flags are equal when both or neither are given, so this one comparison refuses
        // both cases.
        if (month == p.parser.isSet(p.day))
            return fail("--energy-report needs either --month YYYY-MM or --day YYYY-MM-DD");
        if (month) {
            const QString text = p.parser.value(p.month);
            // A month is read as its first day: "2024-02" becomes 2024-02-01, and QDate then
            // refuses a month such as 13. Trimming has to come before "-01" is added, or a
            // trailing blank would end up inside the date.
            const QDate first = QDate::fromString(text.trimmed() + "-01", QStringLiteral("yyyy-MM-dd"));
            if (!first.isValid())
                return fail(QString("--month needs a month as \"YYYY-MM\", not \"%1\"").arg(text.left(40)));
            o.energyFrom = first;
            // The last day of the month, since energyTo is included in the range: 2024-02-01 plus
            // a month is 2024-03-01, less a day 2024-02-29. Leap years and the change of year need
            // no case of their own.
            o.energyTo = first.addMonths(1).addDays(-1);
            o.energyStep = EnergyStep::Day;
        } else {
            const Result<QDate> day = readDay(p.parser.value(p.day), "day");
            if (!day)
                return day.failure();
            // One day is a range whose two ends are equal, as both are included.
            o.energyFrom = o.energyTo = *day;
            o.energyStep = EnergyStep::Hour;
        }
    } else {
        if (p.parser.isSet(p.month) || p.parser.isSet(p.day))
            return fail(QString("--month and --day apply to --energy-report only: %1 takes --from and --to")
                            .arg(option));
        if (!p.parser.isSet(p.from) || !p.parser.isSet(p.to))
            return fail(QString("%1 needs --from and --to").arg(option));
        const Result<QDate> from = readDay(p.parser.value(p.from), "from");
        if (!from)
            return from.failure();
        const Result<QDate> to = readDay(p.parser.value(p.to), "to");
        if (!to)
            return to.failure();
        // Equal dates pass and mean that single day.
        if (*from > *to)
            return fail(QString("--from %1 is after --to %2")
                            .arg(from->toString(Qt::ISODate), to->toString(Qt::ISODate)));
        o.energyFrom = *from;
        o.energyTo = *to;
        if (p.parser.isSet(p.step)) {
            const Result<EnergyStep> step = parseEnergyStep(p.parser.value(p.step));
            if (!step)
                return fail("--step: " + step.error());
            o.energyStep = *step;
        }
    }
    // Mixes fields of `o` with the parser's flags because of when parseOptions() calls this:
    // `simulate` and `modbusTcpPort` are already filled, while --http and --mqtt are read later
    // and can only be tested as flags. o.simulate also covers --simulate-site.
    if (p.parser.isSet(p.headless) || o.simulate || p.parser.isSet(p.port) || o.modbusTcpPort != 0 ||
        p.parser.isSet(p.http) || p.parser.isSet(p.mqtt))
        return fail(
            QString("%1 reads the store only: --headless, --port, --simulate, --modbus-tcp, --http and "
                    "--mqtt do not apply")
                .arg(option));
    if (p.parser.isSet(p.csvBom) || p.parser.isSet(p.points))
        return fail(QString("--csv-bom and --points do not apply to %1").arg(option));
    return {};
}

} // namespace

namespace {

// A file the station reads later, by a library that retries it: refused at the start unless it is
// a regular file this user may read.
Status readableFile(const QString &file, const char *option)
{
    // The system calls take bytes, so the name is converted with the encoding Qt uses for files.
    const QByteArray path = QFile::encodeName(file);
    struct stat status = {};
    // access() is not called when stat() fails, so errno belongs to the call that failed. stat()
    // follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.constData(), &status) != 0 || ::access(path.constData(), R_OK) != 0)
        return fail(QString("%1 %2: %3").arg(option, file, QString::fromLocal8Bit(std::strerror(errno))));
    // A directory can pass both calls above, so the kind of file needs a test of its own.
    if (!S_ISREG(status.st_mode))
        return fail(QString("%1 %2 is not a regular file").arg(option, file));
    return {};
}

} // namespace

// Gives one line "key=value # source" for each network setting, an empty value meaning that it is
// off or not given. The password is passed in only to learn whether there is one: its place is
// taken by kPasswordMask.
QStringList outputLines(const Options &options, const QByteArray &mqttPassword)
{
    // All three texts go into a single arg() call, which does not search inserted text for
    // placeholders. Chained calls could take the "%40" of an encoded user name for one.
    const auto line = [](const QString &key, const QString &value, const QString &from) {
        return QString("%1=%2 # %3").arg(key, value, from);
    };
    // For settings that come from the command line alone, so an empty value can only mean the
    // default.
    const auto given = [&line](const QString &key, const QString &value) {
        return line(key, value, value.isEmpty() ? QStringLiteral("default") : QStringLiteral("command line"));
    };
    QString url;
    QString password;
    QString passwordFrom = QStringLiteral("default");
    if (options.mqtt) {
        const MqttAddress &mqtt = *options.mqtt;
        // The user is encoded again so that the printed address can be read back: a name "a@b"
        // becomes "a%40b", leaving one bare @ before the host.
        const QString user =
            mqtt.user.isEmpty() ? QString() : QString::fromLatin1(QUrl::toPercentEncoding(mqtt.user)) + '@';
        url = QString("%1://%2%3/%4").arg(mqtt.tls ? "mqtts" : "mqtt", user, mqtt.where(), mqtt.prefix);
        if (!mqttPassword.isEmpty()) {
            password = QString::fromLatin1(kPasswordMask);
            // Follows the rule that the password file wins over the environment variable. The
            // source shown is the file's name or the variable's name.
            passwordFrom = options.mqttPasswordFile.isEmpty() ? QString::fromLatin1(kMqttPasswordVariable)
                                                              : options.mqttPasswordFile;
        }
    }
    return {
        given("mqtt/url", withoutPassword(url)),
        line("mqtt/password", password, passwordFrom),
        given("mqtt/ca", options.mqttCaFile),
        given("modbus_tcp/listen", options.modbusTcpPort == 0
                                       ? QString()
                                       : hostAndPort(options.modbusTcpHost, options.modbusTcpPort)),
        given("http/listen",
              options.httpPort == 0 ? QString() : hostAndPort(options.httpHost, options.httpPort)),
    };
}

// Only registers the options and parses nothing, so it can be called before or without
// parseOptions(). When an application object does exist, Qt puts in its own program name and the
// replacement finds nothing to change.
QString optionsHelpText()
{
    OptionParser p;
    // The help is printed before any application object names the program.
    return p.parser.helpText().replace(QStringLiteral("<executable_name>"),
                                       QStringLiteral("quorvane-station"));
}

// `arguments` has to begin with the program's name, which Qt's parser skips. On success the
// Options hold the merged configuration, the mode and any notices for the user; the notices report
// settings that were overridden and do not stop the start.
Result<Options> parseOptions(const QStringList &arguments)
{
    OptionParser p;
    // parse() reports an unknown option or a missing value through errorText(), where process()
    // would print it and end the program itself.
    if (!p.parser.parse(arguments))
        return fail(p.parser.errorText() + "\nTry --help.");
    Options o;
    // Help wins over every check below, so `--help` with a wrong --language still shows the help.
    // An unknown option has already failed above.
    if (p.parser.isSet(p.help)) {
        o.mode = Options::Mode::Help;
        return o;
    }
    if (!p.parser.positionalArguments().isEmpty())
        return fail(
            QString("Unexpected argument: %1\nTry --help.").arg(p.parser.positionalArguments().first()));

    const QString language = p.parser.value(p.language);
    if (language == "zh")
        o.language = Language::Chinese;
    else if (language == "en")
        o.language = Language::English;
    else if (language == "system")
        o.language = systemLanguage();
    else
        return fail(QString("--language must be zh, en or system, not \"%1\"").arg(language));
    // The file is read before any other setting is applied, so that the assignments below
    // overwrite its values and the command line wins.
    if (p.parser.isSet(p.config)) {
        Result<StationConfig> read = readStationConfig(p.parser.value(p.config));
        if (!read)
            return read.failure();
        o.config = std::move(read).value();
    } else {
        // With no file there is no alarm configuration to read, so the built-in alarms are made
        // for the site that the default configuration describes.
        o.config.alarms = builtInAlarms(o.config.site);
    }
    // A reference into `o`, not a copy: what is changed through it below is what the caller
    // receives.
    StationConfig &config = o.config;
    const bool portGiven = p.parser.isSet(p.port);
    o.simulateSite = p.parser.isSet(p.simulateSite);
    o.simulate = p.parser.isSet(p.simulate) || o.simulateSite;
    if (portGiven && p.parser.value(p.port).isEmpty())
        return fail("--port needs a device, such as /dev/ttyUSB0");
    // Refuses only a --port typed together with simulation. A port from the configuration file is
    // no contradiction: it is dropped below with a notice.
    if (o.simulate && portGiven)
        return fail("--port and --simulate exclude each other: the simulated bus has its own device");
    if (portGiven) {
        config.port = p.parser.value(p.port);
        // `sources` remembers where each setting came from, so each override has to update it
        // along with the value; otherwise the setting would still be credited to its earlier
        // source.
        config.sources.insert("line/port", SettingSource::CommandLine);
    }
    if (o.simulate) {
        // The notice quotes the port, so it has to be built before the port is cleared.
        if (!config.port.isEmpty())
            o.notices << QString("--simulate wins over [line] port=%1 of %2: the simulated bus is used")
                             .arg(config.port, config.file);
        config.port.clear();
        config.simulate = true;
        config.sources.insert("line/port", SettingSource::CommandLine);
    }
    if (p.parser.isSet(p.database)) {
        config.database = p.parser.value(p.database);
        config.sources.insert("store/database", SettingSource::CommandLine);
    }
    if (p.parser.isSet(p.keepRawDays)) {
        bool ok = false;
        const QString given = p.parser.value(p.keepRawDays);
        // `ok` is false for text that is not a whole decimal number and for one too large for an
        // int, so the value is compared with the range only when it is real.
        const int days = given.toInt(&ok, 10);
        if (!ok || days < 1 || days > StationConfig::kMostKeptDays)
            return fail(QString("--keep-raw-days \"%1\": give a number of days from 1 to %2")
                            .arg(given)
                            .arg(StationConfig::kMostKeptDays));
        config.keepRawDays = days;
        config.sources.insert("store/keep_raw_days", SettingSource::CommandLine);
    }
    // Copied only now, after the command line and simulation have changed the configuration; taken
    // earlier, the two fields could hold the file's values instead. Under simulation o.port is
    // empty.
    o.port = config.port;
    o.database = config.database;
    // Read before the mode is settled because the checks for exports and energy figures test
    // modbusTcpPort, where 0 stands for no server.
    if (p.parser.isSet(p.modbusTcp)) {
        const Result<ListenAddress> modbusTcp =
            parseListenAddress(p.parser.value(p.modbusTcp), "--modbus-tcp");
        if (!modbusTcp)
            return modbusTcp.failure();
        o.modbusTcpHost = modbusTcp->host;
        o.modbusTcpPort = modbusTcp->port;
    }

    // The commands that take the store alone: the rows imported, a copy, a check.
    const bool import = p.parser.isSet(p.importRows);
    const bool backup = p.parser.isSet(p.backup);
    const bool check = p.parser.isSet(p.checkStore);
    if (int(import) + int(backup) + int(check) > 1)
        return fail("--import-rows, --backup and --check-store exclude each other");
    // These three commands return from inside this block, so none of the checks further down run
    // for them. An option that must not be combined with them has to be in the list here.
    if (import || backup || check) {
        const char *option = import ? "--import-rows" : backup ? "--backup" : "--check-store";
        for (const QCommandLineOption *other : {&p.exportCsv,
                                                &p.exportXlsx,
                                                &p.reportPdf,
                                                &p.probeMeter,
                                                &p.headless,
                                                &p.simulate,
                                                &p.port,
                                                &p.from,
                                                &p.to,
                                                &p.points,
                                                &p.csvBom,
                                                &p.modbusTcp,
                                                &p.http,
                                                &p.mqtt,
                                                &p.backupEvery,
                                                &p.printConfig,
                                                &p.printRegisterMap,
                                                &p.energyCsv,
                                                &p.energyXlsx,
                                                &p.energyReport,
                                                &p.step,
                                                &p.meters,
                                                &p.month,
                                                &p.day}) {
            if (p.parser.isSet(*other))
                return fail(QString("%1 takes the store alone: --%2 does not apply")
                                .arg(option, other->names().constLast()));
        }
        if (import) {
            o.importFile = p.parser.value(p.importRows);
            if (o.importFile.isEmpty())
                return fail("--import-rows needs a file name, or - for standard input");
            // Asks for the option itself: a store named only in the --config file is not enough
            // for a command that writes rows.
            if (!p.parser.isSet(p.database))
                return fail("--import-rows needs --database DB: the store the rows go into");
            o.mode = Options::Mode::ImportRows;
        } else if (backup) {
            o.backupFile = p.parser.value(p.backup);
            if (o.backupFile.isEmpty())
                return fail("--backup needs a file name");
            o.mode = Options::Mode::Backup;
        } else {
            o.mode = Options::Mode::CheckStore;
        }
        return o;
    }
    // Handled ahead of the mode, which is not known yet; whether the mode allows backups is
    // checked further down.
    if (p.parser.isSet(p.backupEvery)) {
        const Result<qint64> every = readPeriod(p.parser.value(p.backupEvery));
        if (!every)
            return every.failure();
        o.backupEveryMs = *every;
        bool number = false;
        // Yields the parser's default when --backup-keep is absent. A text that is not a number
        // gives 0 and leaves `number` false.
        o.backupKeep = p.parser.value(p.backupKeep).toInt(&number);
        if (!number || o.backupKeep < 1 || o.backupKeep > 1000)
            return fail(QString("--backup-keep needs a number from 1 to 1000, not \"%1\"")
                            .arg(p.parser.value(p.backupKeep)));
    } else if (p.parser.isSet(p.backupKeep)) {
        return fail("--backup-keep applies with --backup-every only");
    }

    const bool csv = p.parser.isSet(p.exportCsv);
    const bool pdf = p.parser.isSet(p.reportPdf);
    const bool xlsx = p.parser.isSet(p.exportXlsx);
    const bool probe = p.parser.isSet(p.probeMeter);
    const bool points = p.parser.isSet(p.points);
    // Collects the energy options as typed, dashes included, so the same list counts them and
    // names them in messages.
    QStringList energyGiven;
    for (const QString &name :
         {QStringLiteral("energy-csv"), QStringLiteral("energy-xlsx"), QStringLiteral("energy-report")}) {
        if (p.parser.isSet(name))
            energyGiven << "--" + name;
    }
    if (energyGiven.size() > 1)
        return fail(QString("%1 exclude each other").arg(energyGiven.join(" and ")));
    if (!energyGiven.isEmpty()) {
        // Picks the first conflicting command in a fixed order, so the message names one even when
        // several are given; nullptr means there is none.
        const char *other = csv     ? "--export-csv"
                            : pdf   ? "--report-pdf"
                            : xlsx  ? "--export-xlsx"
                            : probe ? "--probe-meter"
                                    : nullptr;
        if (other)
            return fail(QString("%1 and %2 exclude each other").arg(energyGiven.constFirst(), other));
        // Fills the mode, file, meters and days in `o` directly; only success or failure comes
        // back.
        if (Status read = readEnergyOptions(p, o); !read)
            return read.failure();
    } else if (p.parser.isSet(p.step) || p.parser.isSet(p.meters) || p.parser.isSet(p.month) ||
               p.parser.isSet(p.day))
        return fail("--step, --meters, --month and --day apply to --energy-csv, --energy-xlsx and "
                    "--energy-report only");
    // From here to the --points checks the combinations are thinned out: afterwards at most one of
    // csv, pdf, xlsx and probe is true, and xlsx implies points. The choices below rely on both.
    if (csv && pdf)
        return fail("--export-csv and --report-pdf exclude each other");
    if (xlsx && (csv || pdf))
        return fail(
            QString("--export-xlsx and %1 exclude each other").arg(csv ? "--export-csv" : "--report-pdf"));
    if (probe && (csv || pdf || xlsx))
        return fail(QString("--probe-meter and %1 exclude each other")
                        .arg(csv    ? "--export-csv"
                             : xlsx ? "--export-xlsx"
                                    : "--report-pdf"));
    if (points && !csv && !xlsx)
        return fail("--points applies to --export-csv and --export-xlsx only");
    if (xlsx && !points)
        return fail("--export-xlsx needs --points DEVICE.QUANTITY,...: it writes the readings of points");
    // This empty branch is needed: without it the energy commands would fall through to the test
    // that refuses --from and --to outside the other exports.
    if (!energyGiven.isEmpty()) {
        // Read above, whole.
    } else if (csv || pdf || xlsx) {
        // `points` decides first, so CSV and XLSX share ExportPoints and exportXlsx tells them
        // apart. An XLSX export without points was refused above, so the last case is reached for
        // the PDF alone.
        o.mode = points ? Options::Mode::ExportPoints
                 : csv  ? Options::Mode::ExportCsv
                        : Options::Mode::ReportPdf;
        o.exportXlsx = xlsx;
        o.outputFile = p.parser.value(csv ? p.exportCsv : xlsx ? p.exportXlsx : p.reportPdf);
        const char *option = csv ? "--export-csv" : xlsx ? "--export-xlsx" : "--report-pdf";
        if (o.outputFile.isEmpty())
            return fail(QString("%1 needs a file name").arg(option));
        if (!p.parser.isSet(p.from) || !p.parser.isSet(p.to))
            return fail(QString("%1 needs --from and --to").arg(option));
        const Result<QDateTime> from = readDateTime(p.parser.value(p.from), "from");
        if (!from)
            return from.failure();
        const Result<QDateTime> to = readDateTime(p.parser.value(p.to), "to");
        if (!to)
            return to.failure();
        o.from = *from;
        o.to = *to;
        if (points) {
            Result<QStringList> named = readPoints(p.parser.value(p.points));
            if (!named)
                return named.failure();
            o.points = std::move(named).value();
            // A range of readings runs forward; the rows of table data keep their own reading of a
            // range (days, and times of each day).
            if (o.from > o.to)
                return fail(QString("--from %1 is after --to %2")
                                .arg(o.from.toString(kDateTimeFormat), o.to.toString(kDateTimeFormat)));
        }
        // Tests portGiven rather than o.port, so a configuration file that names a port can still
        // be used for an export.
        if (p.parser.isSet(p.headless) || o.simulate || portGiven)
            return fail(QString("%1 reads the store only: --headless, --port and --simulate do not apply")
                            .arg(option));
        if (o.modbusTcpPort != 0)
            return fail(QString("%1 reads the store only: --modbus-tcp does not apply").arg(option));
        o.csvBom = p.parser.isSet(p.csvBom);
        if (o.csvBom && !csv)
            return fail("--csv-bom applies to --export-csv only");
    } else if (p.parser.isSet(p.csvBom))
        return fail("--csv-bom applies to --export-csv only");
    else if (p.parser.isSet(p.from) || p.parser.isSet(p.to))
        return fail("--from and --to only apply to --export-csv, --export-xlsx and --report-pdf");
    else if (probe) {
        if (p.parser.isSet(p.headless) || o.simulate || p.parser.isSet(p.database))
            return fail(
                "--probe-meter asks the meter on a real line only: --headless, --simulate and --database "
                "do not apply");
        // o.port already joins --port and the file's [line] port, so either one is enough.
        if (o.port.isEmpty())
            return fail(
                "--probe-meter needs the line's device: --port DEVICE, or [line] port in the --config "
                "file");
        o.mode = Options::Mode::ProbeMeter;
    } else if (p.parser.isSet(p.headless)) {
        o.mode = Options::Mode::Headless;
    }

    // o.mode still names what would run, because the two print commands replace it only at the
    // end. --print-config is let through so that the settings can be printed with --backup-every
    // given.
    if (o.backupEveryMs > 0 && o.mode != Options::Mode::Window && o.mode != Options::Mode::Headless &&
        !p.parser.isSet(p.printConfig))
        return fail("--backup-every applies to a logging station only");

    // Read only after the mode is settled, since serving makes sense just for the two logging
    // modes.
    if (p.parser.isSet(p.http)) {
        if (o.mode != Options::Mode::Window && o.mode != Options::Mode::Headless)
            return fail(
                "--http serves a logging station: it does not apply to --export-csv, --export-xlsx and "
                "--report-pdf");
        const Result<ListenAddress> http = parseListenAddress(p.parser.value(p.http), "--http");
        if (!http)
            return http.failure();
        o.httpHost = http->host;
        o.httpPort = http->port;
    }

    if (p.parser.isSet(p.mqtt)) {
        if (o.mode == Options::Mode::ExportCsv || o.mode == Options::Mode::ReportPdf ||
            o.mode == Options::Mode::ExportPoints)
            return fail(
                "--mqtt applies to a logging station, not to --export-csv, --export-xlsx or --report-pdf");
        Result<MqttAddress> address = parseMqttAddress(p.parser.value(p.mqtt));
        if (!address)
            return address.failure();
        o.mqtt = std::move(address).value();
        if (p.parser.isSet(p.mqttPasswordFile)) {
            o.mqttPasswordFile = p.parser.value(p.mqttPasswordFile);
            if (o.mqttPasswordFile.isEmpty())
                return fail("--mqtt-password-file needs a file name");
            // A password without a user name has nobody to belong to, so it is refused here
            // instead of at the broker.
            if (o.mqtt->user.isEmpty())
                return fail("--mqtt-password-file needs a user in the address: mqtt://user@host");
            // Both sources may be present; the file is used and the notice says so. A variable
            // that is set but empty counts as present too.
            if (qEnvironmentVariableIsSet(kMqttPasswordVariable))
                o.notices << QString("--mqtt-password-file wins over %1").arg(kMqttPasswordVariable);
        }
        if (p.parser.isSet(p.mqttCa)) {
            o.mqttCaFile = p.parser.value(p.mqttCa);
            if (!o.mqtt->tls)
                return fail("--mqtt-ca applies to mqtts:// only");
            if (o.mqttCaFile.isEmpty())
                return fail("--mqtt-ca needs a file name");
            // Tested at the start so that a wrong path ends here with a message, before any
            // connection is tried.
            if (const Status readable = readableFile(o.mqttCaFile, "--mqtt-ca"); !readable)
                return readable.failure();
        }
    } else if (p.parser.isSet(p.mqttPasswordFile) || p.parser.isSet(p.mqttCa)) {
        return fail("--mqtt-password-file and --mqtt-ca only apply with --mqtt");
    }

    // The other options are checked all the same, so that what is printed is what would run.
    if (p.parser.isSet(p.printConfig) && p.parser.isSet(p.printRegisterMap))
        return fail("--print-config and --print-register-map exclude each other");
    // The print commands replace the mode last, after every check has seen the mode that would
    // run; set earlier, they would make the --http check refuse a valid command line.
    if (p.parser.isSet(p.printConfig))
        o.mode = Options::Mode::PrintConfig;
    if (p.parser.isSet(p.printRegisterMap))
        o.mode = Options::Mode::PrintRegisterMap;
    return o;
}

} // namespace quorvane
