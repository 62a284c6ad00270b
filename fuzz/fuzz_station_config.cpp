// libFuzzer target: arbitrary bytes as the text of a configuration file. A text that is taken gives
// settings in their bounds; written out again as a file, they read back the same.
#include "FuzzCheck.h"
#include "StationConfig.h"

#include <QSet>

#include <optional>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

const QString kName = QStringLiteral("station.ini");

// A value as it may stand in the file: in double quotes, which keep a ';' or blanks at its ends,
// unless it holds a quote itself, which no way of writing gives back.
std::optional<QByteArray> written(const QString &value)
{
    if (value.contains(u'"'))
        return std::nullopt;
    return '"' + value.toUtf8() + '"';
}

void checkSettings(const StationConfig &config)
{
    check(config.temperatureSlave >= 1 && config.temperatureSlave <= 247);
    check(config.temperatureRegister >= 0 && config.temperatureRegister <= 65534);
    for (const MeterConfig *meter : {&config.smartMeter, &config.digitalMeter})
        check(meter->address.isEmpty() || MeterAddress::fromDigits(meter->address).ok());
    check(config.smartMeter.address.isEmpty() || config.smartMeter.address != config.digitalMeter.address);
    // The main window's eight settings first; a site adds its own after them. Without a site only
    // what every station has may follow: the store's retention, the alarms and the energy rules.
    const QStringList lines = configLines(config);
    check(lines.size() >= 8 && lines.first().startsWith(u"line/port="));
    if (!config.site.configured) {
        for (qsizetype i = 8; i < lines.size(); ++i) {
            const QString &line = lines[i];
            check(line.startsWith(u"store/") || line.startsWith(u"alarm.") ||
                  line.startsWith(u"station/timezone=") || line.startsWith(u"tariff") ||
                  line.startsWith(u"meter.smart_meter/") || line.startsWith(u"meter.digital_meter/"));
        }
    }
    check(!config.site.lines.isEmpty() && config.site.lines.first().name == kFirstLineName);
    QStringList names;
    for (const SiteMeter &meter : config.site.meters) {
        check(config.site.lineNamed(meter.line) != nullptr && MeterAddress::fromDigits(meter.address).ok());
        check(meter.points.size() == meter.quantities.size() + meter.identifiers.size() &&
              !meter.points.isEmpty());
        names << meter.name;
    }
    for (const SiteModbusDevice &device : config.site.modbus) {
        check(config.site.lineNamed(device.line) != nullptr && device.slave >= 1 && device.slave <= 247);
        check(device.parsedPoints.size() == device.points.size() && !device.points.isEmpty());
        for (const ModbusPoint &point : device.parsedPoints)
            check(point.lastRegister() <= 65535);
        names << device.name;
    }
    check(QSet<QString>(names.cbegin(), names.cend()).size() == names.size());
    const LinePlan plan = linePlanOf(config);
    check(plan.moduleSlave == config.temperatureSlave && plan.moduleRegister == config.temperatureRegister);
    check(plan.smartMeter.address.has_value() == !config.smartMeter.address.isEmpty());
    check(plan.digitalMeter.address.has_value() == !config.digitalMeter.address.isEmpty());
}

// The file of the settings read, every key written out; nothing when a value cannot be written.
std::optional<QByteArray> fileOf(const StationConfig &config)
{
    const std::optional<QByteArray> port = written(config.port), database = written(config.database);
    if (!port || !database)
        return std::nullopt;
    QByteArray out;
    const auto meter = [&out](const char *section, const MeterConfig &meter) {
        out += QByteArray("[") + section + "]\naddress=" + meter.address.toLatin1() +
               "\nprotocol=" + protocolName(meter.protocol).toLatin1() + "\n";
    };
    if (!config.port.isEmpty())
        out += "[line]\nport=" + *port + "\n";
    meter("smart_meter", config.smartMeter);
    meter("digital_meter", config.digitalMeter);
    out += "[temperature_module]\nslave=" + QByteArray::number(config.temperatureSlave) +
           "\nregister=" + QByteArray::number(config.temperatureRegister) + "\n";
    if (!config.database.isEmpty())
        out += "[store]\ndatabase=" + *database + "\n";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Result<StationConfig> read = parseStationConfig(kName, fuzz::bytesOf(data, size));
    if (!read) {
        // A refusal names the file it refused.
        check(read.error().contains(kName));
        return 0;
    }
    checkSettings(*read);
    check(read->file == kName);

    const std::optional<QByteArray> again = fileOf(*read);
    if (!again)
        return 0;
    const Result<StationConfig> reread = parseStationConfig(kName, *again);
    check(reread.ok());
    check(reread->port == read->port && reread->database == read->database);
    check(reread->smartMeter.address == read->smartMeter.address &&
          reread->smartMeter.protocol == read->smartMeter.protocol);
    check(reread->digitalMeter.address == read->digitalMeter.address &&
          reread->digitalMeter.protocol == read->digitalMeter.protocol);
    check(reread->temperatureSlave == read->temperatureSlave &&
          reread->temperatureRegister == read->temperatureRegister);
    return 0;
}
