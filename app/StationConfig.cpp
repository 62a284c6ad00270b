/*
 * Turns the bytes of an INI file into one StationConfig, or into a failure with the reason, and
 * turns a finished StationConfig into the plan for the first line and into printable settings.
 * Parsing goes in stages that build on each other: the section rules admit the entries, the main
 * window's values are read, the addresses and slave they occupy go to the site's reader, and the
 * alarms are read last, against the finished site. The sources map belonging to the config is what
 * configLines later consults to tell where a value came from.
 */
#include "StationConfig.h"

#include "AddressText.h"
#include "AlarmConfig.h"
#include "EnergyConfig.h"
#include "SiteConfig.h"

namespace quorvane {

namespace {

constexpr int kFirstSlave = 1;
constexpr int kLastSlave = 247;
// With 65534 as the first register the second is 65535, the highest a 16-bit register number can
// be; it also keeps the quint16 conversion in linePlanOf lossless for a value from the file.
constexpr int kLastFirstRegister = 65534; // two registers are read from it

// In the order the settings are printed: the main window's first, then the site's.
QList<SectionRule> sectionRules()
{
    QList<SectionRule> rules{
        {"line", false, {"port"}},
        {"smart_meter", false, {"address", "protocol"}},
        {"digital_meter", false, {"address", "protocol"}},
        {"temperature_module", false, {"slave", "register"}},
        {"store", false, {"database", "keep_raw_days"}},
    };
    // Replaces the whole key list of [line], not just adds to it, so siteFirstLineKeys() has to
    // contain port as well as the keys the site brings.
    for (SectionRule &rule : rules) {
        if (QLatin1String(rule.name) == QLatin1String("line"))
            rule.keys = siteFirstLineKeys();
    }
    return rules + siteSectionRules() + alarmSectionRules();
}

} // namespace

Result<StationConfig> readStationConfig(const QString &file)
{
    Result<QByteArray> bytes = readConfigFile(file);
    if (!bytes)
        return bytes.failure();
    return parseStationConfig(file, *bytes);
}

Result<StationConfig> parseStationConfig(const QString &file, const QByteArray &bytes)
{
    const Result<ConfigEntries> entries = readConfigEntries(file, bytes, sectionRules());
    if (!entries)
        return entries.failure();
    StationConfig config;
    config.file = file;
    // Takes pointers to the entries and to config.sources, so both have to stay in place until
    // readAlarms, the last user of read, is done.
    const ConfigValues read(file, &*entries, &config.sources);
    // The braced list is evaluated completely, top to bottom, before the loop looks at a single
    // status. With two bad values, say a slave of 300 and keep_raw_days of 0, both reads run but
    // the slave's failure is the one returned, as it stands earlier in the list.
    for (const Status &status : {
             read.named("line", "port", "a device such as /dev/ttyUSB0", &config.port),
             read.address("smart_meter", true, &config.smartMeter.address),
             read.protocol("smart_meter", &config.smartMeter.protocol),
             read.address("digital_meter", true, &config.digitalMeter.address),
             read.protocol("digital_meter", &config.digitalMeter.protocol),
             read.number("temperature_module", "slave", kFirstSlave, kLastSlave, &config.temperatureSlave),
             read.number("temperature_module", "register", 0, kLastFirstRegister,
                         &config.temperatureRegister),
             read.named("store", "database", "an SQLite file or a postgresql:// address", &config.database),
             read.number("store", "keep_raw_days", 1, StationConfig::kMostKeptDays, &config.keepRawDays),
         }) {
        if (!status)
            return status.failure();
    }
    // Two empty addresses are equal too, but both mean the broadcast read; without the emptiness
    // test a file that leaves both keys out would be refused.
    if (!config.smartMeter.address.isEmpty() && config.smartMeter.address == config.digitalMeter.address)
        return fail(QString("%1: [smart_meter] address and [digital_meter] address are both %2: each meter "
                            "has an address of its own")
                        .arg(file, config.smartMeter.address));
    FirstLineTaken taken;
    for (const MeterConfig *meter : {&config.smartMeter, &config.digitalMeter}) {
        if (!meter->address.isEmpty())
            taken.meterAddresses << meter->address;
    }
    // Set even when the file has no [temperature_module]: the default slave 3 is then the one a
    // site device on the first line may not take.
    taken.moduleSlave = config.temperatureSlave;
    Result<Site> site = readSite(read, *entries, taken);
    if (!site)
        return site.failure();
    // Moved into config before the alarms are read, because readAlarms is given config.site to
    // work against.
    config.site = std::move(*site);
    Result<QList<AlarmRule>> alarms = readAlarms(read, *entries, config.site);
    if (!alarms)
        return alarms.failure();
    config.alarms = std::move(*alarms);
    return config;
}

LinePlan linePlanOf(const StationConfig &config)
{
    const auto planned = [](const MeterConfig &meter) {
        PlannedMeter out;
        out.protocol = meter.protocol;
        // An empty address leaves out.address as PlannedMeter initialises it, which stands for the
        // broadcast read.
        if (!meter.address.isEmpty()) {
            if (Result<MeterAddress> address = MeterAddress::fromDigits(meter.address))
                out.address = *address;
        }
        return out;
    };
    LinePlan plan;
    plan.smartMeter = planned(config.smartMeter);
    plan.digitalMeter = planned(config.digitalMeter);
    plan.moduleSlave = config.temperatureSlave;
    plan.moduleRegister = quint16(config.temperatureRegister);
    return plan;
}

QStringList configLines(const StationConfig &config)
{
    // Key and sourceKey are separate so that a printed line may take its source from a setting of
    // another name; the site's and the energy lines get this three-argument form, the alarms'
    // lines the shorter one below.
    const auto sourced = [&config](const QString &key, const QString &value, const QString &sourceKey) {
        QString from;
        switch (config.sourceOf(sourceKey)) {
        case SettingSource::Default:
            from = "default";
            break;
        case SettingSource::File:
            from = config.file;
            break;
        case SettingSource::CommandLine:
            from = "command line";
            break;
        }
        // One arg() call with three strings fills the markers in a single pass. Chained calls
        // would search the inserted value again, and a %20 in a database address would be taken
        // for a marker.
        return QString("%1=%2 # %3").arg(key, value, from);
    };
    const auto line = [&sourced](const QString &key, const QString &value) {
        return sourced(key, value, key);
    };
    // A keepRawDays of 0 prints an empty value, so the default appears as "store/keep_raw_days= #
    // default", not as a limit of 0 days. Under simulate the port's text is replaced, while its
    // source is still looked up under line/port.
    QStringList lines{
        line("line/port", config.simulate ? QStringLiteral("simulated bus") : config.port),
        line("smart_meter/address", config.smartMeter.address),
        line("smart_meter/protocol", protocolName(config.smartMeter.protocol)),
        line("digital_meter/address", config.digitalMeter.address),
        line("digital_meter/protocol", protocolName(config.digitalMeter.protocol)),
        line("temperature_module/slave", QString::number(config.temperatureSlave)),
        line("temperature_module/register", QString::number(config.temperatureRegister)),
        line("store/database", withoutPassword(config.database)),
        line("store/keep_raw_days", config.keepRawDays > 0 ? QString::number(config.keepRawDays) : QString()),
    };
    lines += siteConfigLines(config.site, sourced);
    // A station of the main window alone prints as before unless the file gave energy keys.
    if (config.site.configured || energyGiven(config.sources))
        lines += energyConfigLines(config.site, sourced);
    lines += alarmConfigLines(config.alarms, line);
    return lines;
}

} // namespace quorvane
