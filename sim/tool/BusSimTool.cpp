// quorvane-bus-sim: the simulated RS-485 bus as a stand-alone program. It prints the device path
// on a line of its own, so any serial program (or the station with --port) can talk to the meters
// and the temperature module, and runs until interrupted.
#include "BusSimulator.h"
#include "DeviceFrames.h"
#include "SiteConsole.h"
#include "SiteSimulator.h"
#include "StationConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using quorvane::sim::BusSimulator;
using quorvane::sim::SiteSimulator;

namespace {

constexpr int kUsageError = 2;

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// A decimal text with at most `decimals` digits after the point, as an exact count of the smallest
// unit: "1234.56" with 2 decimals is 123456. No binary floating point on the way.
std::optional<qint64> parseFixedPoint(const QString &text, int decimals, bool allowNegative)
{
    static const QRegularExpression pattern(QStringLiteral("^([+-]?)(\\d{1,9})(?:\\.(\\d*))?$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    if (negative && !allowNegative)
        return std::nullopt;
    const QString fraction = match.captured(3);
    if (fraction.size() > decimals)
        return std::nullopt;
    qint64 value = match.captured(2).toLongLong();
    for (int i = 0; i < decimals; ++i)
        value = value * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    return negative ? -value : value;
}

// A meter address as written on its nameplate: the line carries it A0 first, the plate A5 first.
QByteArray nameplate(const QByteArray &lineAddress)
{
    QByteArray plate;
    for (qsizetype i = lineAddress.size() - 1; i >= 0; --i)
        plate.append(lineAddress.at(i));
    return plate.toHex();
}

// "smart=000000000001:1997,digital=112233445566:2007": the nameplate address (12 digits, A5
// first) and the protocol of each meter, smart meter first; one meter or two.
std::optional<QList<quorvane::sim::SiteMeter>> parseSiteMeters(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(smart|digital)=(\\d{12}):(1997|2007)$"));
    QList<quorvane::sim::SiteMeter> meters;
    QStringList names;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const auto match = pattern.match(part.trimmed());
        if (!match.hasMatch() || names.contains(match.captured(1)))
            return std::nullopt;
        names << match.captured(1);
        const QByteArray plate = QByteArray::fromHex(match.captured(2).toLatin1());
        quorvane::sim::SiteMeter meter;
        for (qsizetype i = plate.size() - 1; i >= 0; --i)
            meter.address.append(plate.at(i));
        meter.protocol = match.captured(3) == QLatin1String("2007") ? quorvane::sim::MeterProtocol::Dlt2007
                                                                    : quorvane::sim::MeterProtocol::Dlt1997;
        if (match.captured(1) == QLatin1String("smart"))
            meters.prepend(meter);
        else
            meters.append(meter);
    }
    if (meters.isEmpty() || meters.size() > 2 ||
        (meters.size() == 1 && names.first() != QLatin1String("smart")))
        return std::nullopt;
    return meters;
}

// A decimal number or one written 0x..., within bounds.
std::optional<int> parseNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const QString t = text.trimmed();
    const int value =
        t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// "M01,M02": device names of the site, each known.
std::optional<QStringList> parseDeviceNames(const QString &text, const SiteSimulator &site)
{
    const QStringList names = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (!site.hasDevice(name.trimmed()))
            return std::nullopt;
    }
    return names.isEmpty() ? std::nullopt : std::optional<QStringList>(names);
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "quorvane-bus-sim: %s\nTry 'quorvane-bus-sim --help'.\n", qPrintable(message));
    return kUsageError;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-bus-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated RS-485 bus on a pseudo-terminal: two DL/T 645-1997 meters (1200 baud 8E1) and a Modbus "
        "RTU\n"
        "temperature module at slave 3 (9600 baud 8N1). Prints the device path on stdout, then runs until\n"
        "interrupted (SIGINT or SIGTERM)."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption fixedOption(QStringLiteral("fixed"),
                                         QStringLiteral("Keep the values still (energies do not grow, the "
                                                        "temperature does not drift)."));
    const QCommandLineOption smartOption(
        QStringLiteral("smart"), QStringLiteral("Start value of the smart meter in kWh (0 to 999999.99)."),
        QStringLiteral("KWH"));
    const QCommandLineOption digitalOption(
        QStringLiteral("digital"),
        QStringLiteral("Start value of the digital meter in kWh (0 to 999999.99)."), QStringLiteral("KWH"));
    const QCommandLineOption temperatureOption(QStringLiteral("temperature"),
                                               QStringLiteral("Start temperature in degrees C, one decimal "
                                                              "(-3276.8 to 3276.7)."),
                                               QStringLiteral("C"));
    const QCommandLineOption siteOption(
        QStringLiteral("site"),
        QStringLiteral(
            "Site mode, as on a real line: the meters by nameplate address (12 digits) and protocol, "
            "e.g. smart=000000000001:1997,digital=112233445566:2007 (the digital meter may be left "
            "out). Each meter answers only reads in its protocol to its own address; a broadcast "
            "(99..99 or AA..AA) is answered by every meter at once, and two replies collide."),
        QStringLiteral("METERS"));
    const QCommandLineOption slaveOption(
        QStringLiteral("slave"), QStringLiteral("With --site: the temperature module's slave, 1 to 247 (3)."),
        QStringLiteral("N"));
    const QCommandLineOption registerOption(
        QStringLiteral("register"),
        QStringLiteral("With --site: the first of the module's two registers, decimal or 0x... (0x0035)."),
        QStringLiteral("R"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral(
            "The station's configuration file: every line of its site gets a device path of its own "
            "(printed as NAME PATH, one line each, the first line \"line\" first) with the site's "
            "meters and Modbus devices on it; the first line keeps the three devices above."),
        QStringLiteral("FILE"));
    const QCommandLineOption silentOption(
        QStringLiteral("silent"),
        QStringLiteral("With --config: site devices that never answer, e.g. M01,M02."),
        QStringLiteral("DEVICES"));
    const QCommandLineOption garbleOption(
        QStringLiteral("garble"),
        QStringLiteral("With --config: site devices whose every reply has a bit flipped (its check fails)."),
        QStringLiteral("DEVICES"));
    const QCommandLineOption latencyOption(
        QStringLiteral("latency"),
        QStringLiteral("With --config: a site device's reply latency in ms, NAME=MS (repeatable), or MS for "
                       "every site device (default: each its own, drawn in 50 to 200 ms)."),
        QStringLiteral("LATENCY"));
    const QCommandLineOption printSentOption(
        QStringLiteral("print-sent"),
        QStringLiteral("With --config: after the lines' paths, print each value a site device sent in an "
                       "intact reply as \"sent POINT VALUE STARTED_MS AT_MS\" (Unix ms: the reply's first "
                       "byte about to go, its last byte out)."));
    const QCommandLineOption commandsOption(
        QStringLiteral("commands"),
        QStringLiteral("With --config: take commands from standard input, one a line, \"silent DEVICE "
                       "yes|no\" or \"garble DEVICE yes|no\", each answered \"ok\" and the command on "
                       "standard output once in force."));
    parser.addOptions({fixedOption, smartOption, digitalOption, temperatureOption, siteOption, slaveOption,
                       registerOption, configOption, silentOption, garbleOption, latencyOption,
                       printSentOption, commandsOption});

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    std::unique_ptr<SiteSimulator> siteSim;
    std::optional<BusSimulator> lone;
    if (parser.isSet(configOption)) {
        const auto config = quorvane::readStationConfig(parser.value(configOption));
        if (!config)
            return usageError(config.error());
        auto made = SiteSimulator::create(config->site);
        if (!made)
            return usageError(QStringLiteral("%1: %2").arg(parser.value(configOption), made.error()));
        siteSim = std::move(*made);
        const struct
        {
            const QCommandLineOption &option;
            bool (SiteSimulator::*set)(const QString &, bool);
        } faults[] = {{silentOption, &SiteSimulator::setSilent}, {garbleOption, &SiteSimulator::setGarbling}};
        for (const auto &fault : faults) {
            for (const QString &text : parser.values(fault.option)) {
                const auto names = parseDeviceNames(text, *siteSim);
                if (!names)
                    return usageError(QStringLiteral("invalid value '%1' for --%2: not a device of the site")
                                          .arg(text, fault.option.names().first()));
                for (const QString &name : *names)
                    (siteSim.get()->*fault.set)(name.trimmed(), true);
            }
        }
        for (const QString &text : parser.values(latencyOption)) {
            const QString name = text.section(QLatin1Char('='), 0, -2);
            const auto ms = parseNumber(text.section(QLatin1Char('='), -1), 0, 60000);
            const QStringList devices = name.isEmpty() ? siteSim->deviceNames() : QStringList{name};
            if (!ms || (!name.isEmpty() && !siteSim->hasDevice(name)))
                return usageError(QStringLiteral("invalid value '%1' for --latency").arg(text));
            for (const QString &device : devices)
                siteSim->setLatency(device, std::chrono::milliseconds(*ms));
        }
    } else if (parser.isSet(silentOption) || parser.isSet(garbleOption) || parser.isSet(latencyOption) ||
               parser.isSet(printSentOption) || parser.isSet(commandsOption)) {
        return usageError(
            QStringLiteral("--silent, --garble, --latency, --print-sent and --commands need --config"));
    } else {
        lone.emplace();
    }
    BusSimulator &sim = siteSim ? siteSim->firstLine() : *lone;
    sim.setMoving(!parser.isSet(fixedOption));
    const struct
    {
        const QCommandLineOption &option;
        int decimals;
        qint64 min;
        qint64 max;
    } values[] = {
        {smartOption, 2, 0, quorvane::sim::kDltMaxHundredths},
        {digitalOption, 2, 0, quorvane::sim::kDltMaxHundredths},
        {temperatureOption, 1, -32768, 32767},
    };
    for (const auto &v : values) {
        if (!parser.isSet(v.option))
            continue;
        const QString text = parser.value(v.option);
        const auto value = parseFixedPoint(text, v.decimals, v.min < 0);
        if (!value || *value < v.min || *value > v.max)
            return usageError(
                QStringLiteral("invalid value '%1' for --%2").arg(text, v.option.names().first()));
        if (&v.option == &smartOption)
            sim.setSmartMeterHundredths(*value);
        else if (&v.option == &digitalOption)
            sim.setDigitalMeterHundredths(*value);
        else
            sim.setTemperatureTenths(qint16(*value));
    }

    std::optional<quorvane::sim::SiteLayout> site;
    if (parser.isSet(siteOption)) {
        const auto meters = parseSiteMeters(parser.value(siteOption));
        if (!meters)
            return usageError(QStringLiteral("invalid value '%1' for --site").arg(parser.value(siteOption)));
        site = quorvane::sim::SiteLayout{*meters};
        if (parser.isSet(slaveOption)) {
            const auto slave = parseNumber(parser.value(slaveOption), 1, 247);
            if (!slave)
                return usageError(
                    QStringLiteral("invalid value '%1' for --slave").arg(parser.value(slaveOption)));
            site->slave = *slave;
        }
        if (parser.isSet(registerOption)) {
            const auto first = parseNumber(parser.value(registerOption), 0, 0xFFFE);
            if (!first)
                return usageError(
                    QStringLiteral("invalid value '%1' for --register").arg(parser.value(registerOption)));
            site->firstRegister = *first;
        }
    } else if (parser.isSet(slaveOption) || parser.isSet(registerOption)) {
        return usageError(QStringLiteral("--slave and --register need --site"));
    }
    sim.setSiteLayout(site);

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quorvane-bus-sim: pipe2");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    if (const Status started = siteSim ? siteSim->start() : sim.start(); !started) {
        std::fprintf(stderr, "quorvane-bus-sim: cannot start the simulated bus: %s\n",
                     qPrintable(started.error()));
        return 1;
    }
    if (siteSim) {
        for (const QString &line : siteSim->lineNames())
            std::printf("%s %s\n", qPrintable(line), qPrintable(siteSim->devicePath(line)));
    } else {
        std::printf("%s\n", qPrintable(sim.devicePath()));
    }
    std::fflush(stdout);
    if (site) {
        QStringList meters;
        for (const auto &meter : site->meters)
            meters << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(nameplate(meter.address)),
                                                    meter.protocol == quorvane::sim::MeterProtocol::Dlt2007
                                                        ? QStringLiteral("DL/T 645-2007")
                                                        : QStringLiteral("DL/T 645-1997"));
        std::fprintf(stderr,
                     "quorvane-bus-sim: site mode: meters %s at 1200 baud 8E1, temperature module (slave %d, "
                     "register %04X) at 9600 baud 8N1, on %s\n",
                     qPrintable(meters.join(QStringLiteral(", "))), site->slave,
                     unsigned(site->firstRegister), qPrintable(sim.slavePath()));
    } else
        std::fprintf(
            stderr,
            "quorvane-bus-sim: smart meter %s and digital meter %s at 1200 baud 8E1, temperature module "
            "(slave 3) at 9600 baud 8N1, on %s\n",
            nameplate(BusSimulator::smartMeterAddress()).constData(),
            nameplate(BusSimulator::digitalMeterAddress()).constData(), qPrintable(sim.slavePath()));

    if (siteSim) {
        for (const QString &line : siteSim->lineNames()) {
            QStringList devices;
            for (const QString &device : siteSim->deviceNames()) {
                if (siteSim->lineOf(device) == line)
                    devices
                        << QStringLiteral("%1 (%2 ms)").arg(device).arg(siteSim->latency(device)->count());
            }
            if (!devices.isEmpty())
                std::fprintf(stderr, "quorvane-bus-sim: line %s: %s\n", qPrintable(line),
                             qPrintable(devices.join(QStringLiteral(", "))));
        }
    }

    std::optional<quorvane::sim::SiteConsole> console;
    if (siteSim) {
        console.emplace(siteSim.get());
        if (parser.isSet(printSentOption))
            console->printSent();
        if (parser.isSet(commandsOption))
            console->takeCommands(STDIN_FILENO);
    }
    const int code = app.exec();
    if (console && parser.isSet(printSentOption))
        console->printNewNotes();
    console.reset();
    if (siteSim)
        siteSim->stop();
    else
        sim.stop();
    return code;
}
