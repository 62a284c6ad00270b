#pragma once

#include "AlarmRule.h"
#include "ConfigFile.h"
#include "LinePlan.h"
#include "MeterFrames.h"
#include "Result.h"
#include "SiteModel.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace quorvane {

struct MeterConfig
{
    QString address; // the 12 digits of the nameplate; empty: the broadcast read (all nines)
    MeterProtocol protocol = MeterProtocol::Dlt645_1997;
};

// The station's settings: what the configuration file names, overridden by the command line, the
// rest as without a file.
struct StationConfig
{
    static constexpr int kDefaultSlave = 3;
    static constexpr int kDefaultRegister = 0x35;
    static constexpr int kMostKeptDays = 36500;

    QString file;                               // the configuration file read; empty: none
    QString port;                               // [line] port; empty: serial port 1
    bool simulate = false;                      // --simulate: the built-in simulated bus instead of the port
    QString database;                           // [store] database; empty: text.db as without a file
    int keepRawDays = 0;                        // [store] keep_raw_days; 0: every raw row kept
    MeterConfig smartMeter;                     // [smart_meter]
    MeterConfig digitalMeter;                   // [digital_meter]
    int temperatureSlave = kDefaultSlave;       // [temperature_module] slave, 1–247
    int temperatureRegister = kDefaultRegister; // [temperature_module] register, the first of two
    Site site;                                  // [station], the lines and the site's devices
    QList<AlarmRule> alarms;                    // [alarm.NAME], then the built-in ones

    // By "section/key"; a key not here is in force by default.
    QHash<QString, SettingSource> sources;

    SettingSource sourceOf(const QString &key) const { return sources.value(key, SettingSource::Default); }
};

// Reads an INI file of sections [line], [smart_meter], [digital_meter], [temperature_module] and
// [store], and the site's [station], [line.NAME], [meter.NAME] and [modbus.NAME] (see SiteConfig.h). Comments
// are lines starting with ';' or '#', and anything after a ';' on a line. An unknown section or key, a key
// given twice, a line that is neither, text that is not UTF-8, a bad value or a file that cannot be read is
// refused with the file, the section, the key and the line in the reason; a key left out keeps its default.
Result<StationConfig> readStationConfig(const QString &file);
// The same for bytes already read, file naming them in the reasons.
Result<StationConfig> parseStationConfig(const QString &file, const QByteArray &bytes);

// What the station asks of the line under these settings: the meters at their addresses (or by the
// broadcast read), the module at its slave and register.
LinePlan linePlanOf(const StationConfig &config);

// The settings in force, one "section/key=value # source" line each, source being "default", the
// file's name or "command line".
QStringList configLines(const StationConfig &config);

} // namespace quorvane
