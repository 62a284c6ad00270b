/*
 * Turns the alarm sections of the configuration into rules and writes rules back as configuration
 * lines. readAlarms() begins with the built-in alarms of the site; a section that names one of
 * them adjusts it in place, and other sections become point or device alarms. AlarmReader ties the
 * reading of keys to one section, so that each refusal names the section and key it concerns. The
 * first error ends the reading, and no partial list is returned. The checks made here keep rules
 * that could never clear from reaching the state machine.
 */
#include "AlarmConfig.h"

#include "AlarmHook.h"
#include "AlarmMonitor.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace quorvane {

namespace {

constexpr qint64 kMostDurationMs = 7LL * 24 * 60 * 60 * 1000;

QString numberText(double value)
{
    // Fifteen significant digits give back a decimal as it was written: 0.1 stays 0.1, where
    // seventeen would show its binary rounding.
    return QString::number(value, 'g', 15);
}

QString durationText(qint64 ms)
{
    // Zero comes first because it is divisible by every unit below. The results are forms that
    // parseAlarmDuration() accepts: 5,400,000 ms becomes 90min, and 1,500 becomes 1500ms.
    if (ms == 0)
        return QStringLiteral("0");
    if (ms % 3'600'000 == 0)
        return QStringLiteral("%1h").arg(ms / 3'600'000);
    if (ms % 60'000 == 0)
        return QStringLiteral("%1min").arg(ms / 60'000);
    if (ms % 1000 == 0)
        return QStringLiteral("%1s").arg(ms / 1000);
    return QStringLiteral("%1ms").arg(ms);
}

bool isPlainName(const QString &name)
{
    // The dot is left out, so a configured alarm cannot take a name such as port_lost.NAME, which
    // belongs to the lines.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return plain.match(name).hasMatch();
}

// Reads the keys of one section. The readers share a convention: an absent key is a success that
// leaves the target as it was, so a default set beforehand survives. It keeps a reference to the
// values, which must outlive it.
class AlarmReader
{
public:
    AlarmReader(const ConfigValues &values, const QString &section)
        : m_values(values)
        , m_section(section)
    {}

    Result<bool> text(const QString &key, QString *value) const
    {
        // Three outcomes: a failure, false when the key is not given, and true with the text in
        // value.
        return m_values.text(m_section, key, value);
    }

    Status number(const QString &key, std::optional<double> *value) const
    {
        QString written;
        const Result<bool> found = text(key, &written);
        if (!found || !*found)
            return found ? Status() : found.failure();
        bool ok = false;
        const double read = written.toDouble(&ok);
        if (!ok || !std::isfinite(read))
            return refuse(key, QString("\"%1\" is not a number such as 80 or -5.5").arg(written));
        *value = read;
        return {};
    }

    Status duration(const QString &key, qint64 *ms) const
    {
        QString written;
        const Result<bool> found = text(key, &written);
        if (!found || !*found)
            return found ? Status() : found.failure();
        const Result<qint64> read = parseAlarmDuration(written);
        // The parser knows nothing of keys, so its message is wrapped with the section and key
        // here.
        if (!read)
            return refuse(key, read.error());
        *ms = *read;
        return {};
    }

    Status program(QString *path) const
    {
        const Result<bool> found = text("on_alarm", path);
        if (!found || !*found)
            return found ? Status() : found.failure();
        // Checked while the configuration is read, so a wrong path shows at the start and not at
        // the first alarm.
        if (Status usable = checkAlarmProgram(*path); !usable)
            return refuse("on_alarm", usable.error());
        return {};
    }

    bool has(const QString &key) const
    {
        QString ignored;
        const Result<bool> found = m_values.text(m_section, key, &ignored);
        return found && *found;
    }

    Failure refuse(const QString &key, const QString &why) const
    {
        return m_values.refuse(m_section, key, why);
    }

private:
    const ConfigValues &m_values;
    const QString m_section;
};

} // namespace

QList<AlarmRule> builtInAlarms(const Site &site)
{
    QList<AlarmRule> rules;
    // The first line gets its alarm even when the site does not list it; the loop skips its name
    // so that it is not added twice.
    QStringList lines{kFirstLineName};
    for (const SiteLine &line : site.lines) {
        if (line.name != kFirstLineName)
            lines << line.name;
    }
    for (const QString &line : std::as_const(lines)) {
        AlarmRule rule;
        // The same function gives the name under which the monitor looks the alarm up, so the two
        // cannot drift apart.
        rule.name = portLostAlarmOf(line);
        rule.kind = AlarmRule::Kind::PortLost;
        rule.device = line;
        rules << rule;
    }
    AlarmRule store;
    store.name = kStoreFailingAlarm;
    store.kind = AlarmRule::Kind::StoreFailing;
    rules << store;
    AlarmRule backlog;
    backlog.name = kSpoolBacklogAlarm;
    backlog.kind = AlarmRule::Kind::Backlog;
    // A default that above= may replace. Since it is set here, the limit of a backlog alarm is
    // never empty.
    backlog.above = kDefaultBacklogRows;
    rules << backlog;
    return rules;
}

namespace {

Status readBuiltIn(const AlarmReader &read, AlarmRule *rule)
{
    // Keys that mean nothing for a built-in alarm are refused, not passed over, so a setting
    // without effect does not go unnoticed.
    for (const char *key : {"point", "device", "below", "clear", "for", "silent_for"}) {
        if (read.has(key))
            return read.refuse(key, QString("%1 is a built-in alarm, which takes only on_alarm=%2")
                                        .arg(rule->name, rule->kind == AlarmRule::Kind::Backlog
                                                             ? QStringLiteral(" and above= (rows waiting)")
                                                             : QString()));
    }
    if (rule->kind == AlarmRule::Kind::Backlog) {
        if (Status above = read.number("above", &rule->above); !above)
            return above;
        // Dereferenced without a test because builtInAlarms() has set the default and an absent
        // key leaves it alone. The limit is a double: 0.5 is refused and 1.5 accepted.
        if (*rule->above < 1)
            return read.refuse("above", "must be at least 1 row");
    } else if (read.has("above")) {
        return read.refuse("above",
                           QString("%1 is a built-in alarm, which takes only on_alarm=").arg(rule->name));
    }
    return read.program(&rule->onAlarm);
}

Status readPointAlarm(const AlarmReader &read, const QString &point, const QList<SitePoint> &points,
                      AlarmRule *rule)
{
    const auto known =
        std::find_if(points.begin(), points.end(), [&](const SitePoint &p) { return p.name == point; });
    if (known == points.end())
        return read.refuse("point",
                           QString("%1 is not a point of the station; a point is DEVICE.QUANTITY, as "
                                   "--print-config lists them (point/...)")
                               .arg(point));
    rule->kind = AlarmRule::Kind::Point;
    rule->point = point;
    // The unit comes from the point itself, so the alarm's texts show the one the station uses.
    rule->unit = known->unit;
    if (read.has("silent_for"))
        return read.refuse("silent_for", "goes with device=, not with point=");
    // A braced list is evaluated from left to right and in full, so all four keys are read before
    // the loop looks at the outcomes; the first failure in this order is reported.
    for (const Status &status : {read.number("above", &rule->above), read.number("below", &rule->below),
                                 read.number("clear", &rule->clear), read.duration("for", &rule->forMs)}) {
        if (!status)
            return status;
    }
    if (!rule->above && !rule->below)
        return read.refuse("above", "neither above= nor below= is given; a point alarm needs a limit");
    // Equal limits are refused too. With both at 80, any value but 80 would fire, and none could
    // be under 80 and over 80 at once to clear the alarm.
    if (rule->above && rule->below && *rule->below >= *rule->above)
        return read.refuse(
            "below",
            QString("%1 is not below above=%2").arg(numberText(*rule->below), numberText(*rule->above)));
    if (rule->clear) {
        // One clearing value cannot serve both limits, because the upper one is cleared from above
        // and the lower one from below.
        if (rule->above && rule->below)
            return read.refuse("clear", "goes with one limit only; give the other limit an alarm of its own");
        // With above=80 and clear=85, a reading of 82 would be beyond the limit and inside it at
        // once, so the alarm would fire and clear in turn on the same value. A clear= equal to the
        // limit is allowed and acts as if it were not given.
        if (rule->above && *rule->clear > *rule->above)
            return read.refuse("clear", QString("%1 is above above=%2; the value clears once back below it")
                                            .arg(numberText(*rule->clear), numberText(*rule->above)));
        if (rule->below && *rule->clear < *rule->below)
            return read.refuse("clear", QString("%1 is below below=%2; the value clears once back above it")
                                            .arg(numberText(*rule->clear), numberText(*rule->below)));
    }
    return read.program(&rule->onAlarm);
}

Status readDeviceAlarm(const AlarmReader &read, const QString &device, const QList<SitePoint> &points,
                       AlarmRule *rule)
{
    // A device is known by its points: one without a point would give no readings to end its
    // silence.
    if (std::none_of(points.begin(), points.end(), [&](const SitePoint &p) { return p.device == device; }))
        return read.refuse("device", QString("%1 is not a device of the station").arg(device));
    rule->kind = AlarmRule::Kind::SilentDevice;
    rule->device = device;
    // for= is refused here since silent_for= already says how long the condition must last.
    for (const char *key : {"above", "below", "clear", "for"}) {
        if (read.has(key))
            return read.refuse(key, "goes with point=, not with device=");
    }
    if (Status silent = read.duration("silent_for", &rule->silentForMs); !silent)
        return silent;
    // An absent key leaves the initial 0, so this one test covers both a missing value and a
    // written zero.
    if (rule->silentForMs <= 0)
        return read.refuse("silent_for",
                           "is missing or 0; give how long the device may give no good reading, "
                           "such as 5min");
    return read.program(&rule->onAlarm);
}

} // namespace

QList<SectionRule> alarmSectionRules()
{
    // Has to name each key the readers in this file ask for, for all kinds of alarm together;
    // which keys go with which kind is checked by those readers.
    return {{"alarm", true, {"point", "above", "below", "clear", "for", "device", "silent_for", "on_alarm"}}};
}

Result<qint64> parseAlarmDuration(const QString &text)
{
    // Whole numbers without sign or space, the unit directly behind. 1.5h is refused and has to be
    // written as 90m.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})(ms|s|m|min|h)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return fail(QString("\"%1\" is not a duration such as 0, 30s, 5m or 2h").arg(text));
    const qint64 count = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    // m and min both mean minutes, and a bare number means seconds: 90 gives 90,000 ms, 5m gives
    // 300,000.
    const qint64 factor = unit == "ms"                     ? 1
                          : unit == "h"                    ? 3'600'000
                          : (unit == "m" || unit == "min") ? 60'000
                                                           : 1000;
    // Nine digits at most keep this within 64 bits: 999,999,999 hours come to about 3.6e15 ms. The
    // limit itself is allowed, so 168h passes and 169h does not.
    const qint64 ms = count * factor;
    if (ms > kMostDurationMs)
        return fail(QString("\"%1\" is longer than a week").arg(text));
    return ms;
}

Result<QList<AlarmRule>> readAlarms(const ConfigValues &values, const ConfigEntries &entries,
                                    const Site &site)
{
    const QList<SitePoint> points = stationPoints(site);
    QList<AlarmRule> builtIn = builtInAlarms(site);
    QList<AlarmRule> rules;
    for (const QString &section : entries.sections) {
        if (!section.startsWith(QLatin1String("alarm.")))
            continue;
        const QString name = section.mid(6);
        const AlarmReader read(values, section);
        // Looked up before the name is checked, because port_lost.NAME has a dot and would fail as
        // a plain name. A name with a dot that matches no built-in alarm is refused below.
        const auto own =
            std::find_if(builtIn.begin(), builtIn.end(), [&](const AlarmRule &r) { return r.name == name; });
        if (own != builtIn.end()) {
            // Changes the entry in builtIn itself, so the alarm keeps its place and is not listed
            // a second time.
            if (Status status = readBuiltIn(read, &*own); !status)
                return status.failure();
            continue;
        }
        if (!isPlainName(name))
            return values.refuse(
                section, "", QString("%1 is not a name of letters, digits, _ and -, at most 32").arg(name));
        AlarmRule rule;
        rule.name = name;
        QString point;
        QString device;
        // Only a failed read stops here. An absent key leaves its text empty, and the choice
        // between point and device rests on that.
        for (const auto &[key, text] : {std::pair{"point", &point}, std::pair{"device", &device}}) {
            if (const Result<bool> found = read.text(key, text); !found)
                return found.failure();
        }
        Status status;
        if (!point.isEmpty() && !device.isEmpty())
            status = read.refuse("device", "beside point=; an alarm watches a point or a device, not both");
        else if (!point.isEmpty())
            status = readPointAlarm(read, point, points, &rule);
        else if (!device.isEmpty())
            status = readDeviceAlarm(read, device, points, &rule);
        else
            status = read.refuse("point", "neither point= nor device= is given");
        if (!status)
            return status.failure();
        rules << rule;
    }
    // Configured alarms come first and the built-in ones last, whatever the order of the sections.
    // The monitor keeps this order in its snapshot.
    return rules + builtIn;
}

QStringList alarmConfigLines(const QList<AlarmRule> &alarms,
                             const std::function<QString(const QString &, const QString &)> &line)
{
    QStringList lines;
    for (const AlarmRule &rule : alarms) {
        const QString section = "alarm." + rule.name;
        // A limit that is not set is written as an empty text, so its line still appears.
        const auto optional = [](const std::optional<double> &value) {
            return value ? numberText(*value) : QString();
        };
        switch (rule.kind) {
        case AlarmRule::Kind::Point:
            lines << line(section + "/point", rule.point) << line(section + "/above", optional(rule.above))
                  << line(section + "/below", optional(rule.below))
                  << line(section + "/clear", rule.clear ? numberText(*rule.clear) : QString())
                  << line(section + "/for", durationText(rule.forMs));
            break;
        case AlarmRule::Kind::SilentDevice:
            lines << line(section + "/device", rule.device)
                  << line(section + "/silent_for", durationText(rule.silentForMs));
            break;
        case AlarmRule::Kind::Backlog:
            lines << line(section + "/above", optional(rule.above));
            break;
        // A lost port and a failing store have no settings of their own; the line for on_alarm
        // below is all they give.
        case AlarmRule::Kind::PortLost:
        case AlarmRule::Kind::StoreFailing:
            break;
        }
        lines << line(section + "/on_alarm", rule.onAlarm);
    }
    return lines;
}

} // namespace quorvane
