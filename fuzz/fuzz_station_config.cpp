// libFuzzer target: arbitrary bytes as a configuration file. A file that is read gives settings in
// their bounds; written out again as a file, they read back the same.
#include "FuzzCheck.h"
#include "StationConfig.h"

#include <QFile>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

QString folder;
qint64 serial = 0;

// Every input gets a file name of its own: QSettings keeps what it read of a file by name and
// would otherwise take a rewrite within the same tick of the clock for the file it already knows.
QString writeInput(const QByteArray &bytes)
{
    const QString path = QStringLiteral("%1/station-%2.ini").arg(folder).arg(++serial);
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(bytes) == bytes.size());
    file.close();
    return path;
}

// Texts that need no quoting in an INI value: written bare, QSettings gives them back as they are
// (a leading '@' would mark a typed value).
bool plainValue(const QString &value)
{
    if (value.startsWith(u'@'))
        return false;
    for (const QChar c : value) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && !QStringLiteral("/._-:@").contains(c))
            return false;
    }
    return true;
}

void checkSettings(const StationConfig &config)
{
    check(config.temperatureSlave >= 1 && config.temperatureSlave <= 247);
    check(config.temperatureRegister >= 0 && config.temperatureRegister <= 65534);
    for (const MeterConfig *meter : {&config.smartMeter, &config.digitalMeter})
        check(meter->address.isEmpty() || MeterAddress::fromDigits(meter->address).ok());
    check(config.smartMeter.address.isEmpty() || config.smartMeter.address != config.digitalMeter.address);
    check(configLines(config).size() == 8);
    const LinePlan plan = linePlanOf(config);
    check(plan.moduleSlave == config.temperatureSlave && plan.moduleRegister == config.temperatureRegister);
    check(plan.smartMeter.address.has_value() == !config.smartMeter.address.isEmpty());
    check(plan.digitalMeter.address.has_value() == !config.digitalMeter.address.isEmpty());
}

// The file of the settings read, every key written out.
QByteArray fileOf(const StationConfig &config)
{
    QByteArray out;
    const auto meter = [&out](const char *section, const MeterConfig &meter) {
        out += QByteArray("[") + section + "]\naddress=" + meter.address.toLatin1() +
               "\nprotocol=" + protocolName(meter.protocol).toLatin1() + "\n";
    };
    if (!config.port.isEmpty())
        out += "[line]\nport=" + config.port.toUtf8() + "\n";
    meter("smart_meter", config.smartMeter);
    meter("digital_meter", config.digitalMeter);
    out += "[temperature_module]\nslave=" + QByteArray::number(config.temperatureSlave) +
           "\nregister=" + QByteArray::number(config.temperatureRegister) + "\n";
    if (!config.database.isEmpty())
        out += "[store]\ndatabase=" + config.database.toUtf8() + "\n";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = fuzz::scratchFolder("fuzz_station_config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeInput(fuzz::bytesOf(data, size));
    const Result<StationConfig> read = readStationConfig(path);
    QFile::remove(path);
    if (!read) {
        // A refusal names the file it refused.
        check(read.error().contains(path));
        return 0;
    }
    checkSettings(*read);
    check(read->file == path);

    // Port and store texts that need no quoting go back and forth; with others the second file is
    // not tried, as quoting them is QSettings' business, not the reader's.
    if (!plainValue(read->port) || !plainValue(read->database))
        return 0;
    const QString again = writeInput(fileOf(*read));
    const Result<StationConfig> reread = readStationConfig(again);
    QFile::remove(again);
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
