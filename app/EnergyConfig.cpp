#include "EnergyConfig.h"

#include <QRegularExpression>

#include <bitset>
#include <cmath>

namespace quorvane {

namespace {

constexpr int kMinutesOfDay = 24 * 60;
// More than any price per kWh or any meter's power; a larger number is a typing error.
constexpr double kMostNumber = 1e9;
constexpr qsizetype kMostCurrency = 16;
// More spans than a day of tariff periods has.
constexpr qsizetype kMostSpans = 48;
constexpr const char *kPeriodKeys[kTariffPeriodCount] = {"peak", "flat", "valley"};
constexpr const char *kPriceKeys[kTariffPeriodCount] = {"price.peak", "price.flat", "price.valley"};
const QStringList kDayNames{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
const QString kReplacedFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString memberOf(const QString &section)
{
    return section.mid(section.indexOf('.') + 1);
}

QString minuteText(int minute)
{
    return QString("%1:%2").arg(minute / 60, 2, 10, QChar(u'0')).arg(minute % 60, 2, 10, QChar(u'0'));
}

QString spanText(const TimeOfDaySpan &span)
{
    return minuteText(span.fromMinute) + '-' + minuteText(span.toMinute);
}

// The minutes of the day a span covers; one running across midnight covers both ends.
std::bitset<kMinutesOfDay> minutesOf(const TimeOfDaySpan &span)
{
    std::bitset<kMinutesOfDay> minutes;
    const int to = span.toMinute > span.fromMinute ? span.toMinute : kMinutesOfDay;
    for (int m = span.fromMinute; m < to; ++m)
        minutes.set(size_t(m));
    if (span.toMinute <= span.fromMinute) {
        for (int m = 0; m < span.toMinute; ++m)
            minutes.set(size_t(m));
    }
    return minutes;
}

QString numberText(double value)
{
    return QString::number(value, 'g', 15);
}

Result<double> parseNumber(const QString &text, double low, bool lowIncluded)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return fail(QString("\"%1\" is not a number").arg(text));
    if (value < low || (!lowIncluded && value == low) || value > kMostNumber)
        return fail(
            QString(lowIncluded ? "\"%1\" is not from 0 to %2" : "\"%1\" is not above 0 and at most %2")
                .arg(text, QString::number(kMostNumber, 'f', 0)));
    return value;
}

// "6-8", "12,1,2", "11-2" (across the year's end); days also by name: "sat,sun", "mon-fri".
Result<QList<int>> parseCalendarList(const QString &text, int last, bool days)
{
    const auto one = [&](const QString &item) -> Result<int> {
        if (days) {
            const qsizetype named = kDayNames.indexOf(item.toLower());
            if (named >= 0)
                return int(named) + 1;
        }
        bool ok = false;
        const int value = item.toInt(&ok);
        if (!ok || value < 1 || value > last)
            return fail(
                days ? QString("\"%1\" is not a day: give 1 (Monday) to 7 (Sunday) or mon … sun").arg(item)
                     : QString("\"%1\" is not a month, 1 to 12").arg(item));
        return value;
    };
    QList<int> values;
    if (text.trimmed().isEmpty())
        return values; // every month, or every day
    static const QRegularExpression separators(QStringLiteral("\\s*,\\s*"));
    const QStringList items = text.trimmed().split(separators);
    for (const QString &item : items) {
        if (item.isEmpty())
            return fail(QString("\"%1\" has an empty item").arg(text));
        const QStringList ends = item.split('-');
        if (ends.size() > 2)
            return fail(QString("\"%1\" is not a range such as %2").arg(item, days ? "mon-fri" : "6-8"));
        const Result<int> from = one(ends.first().trimmed());
        if (!from)
            return from.failure();
        const Result<int> to = one(ends.last().trimmed());
        if (!to)
            return to.failure();
        for (int value = *from;; value = value % last + 1) {
            if (values.contains(value))
                return fail(
                    QString("names %1 twice").arg(days ? kDayNames.at(value - 1) : QString::number(value)));
            values << value;
            if (value == *to)
                break;
        }
    }
    return values;
}

QString calendarText(const QList<int> &values, bool days)
{
    QStringList texts;
    for (const int value : values)
        texts << (days ? kDayNames.value(value - 1) : QString::number(value));
    return texts.join(',');
}

// The energy keys read one by one, each refusal naming its section and key.
class EnergyKeys
{
public:
    EnergyKeys(const ConfigValues &values, const ConfigEntries &entries)
        : m_values(values)
        , m_entries(entries)
    {}

    Status zone(SiteEnergy *energy) const
    {
        QString text;
        const Result<bool> found = m_values.text("station", "timezone", &text);
        if (!found || !*found)
            return found ? Status() : found.failure();
        const QByteArray id = text.toUtf8();
        if (text.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id))
            return m_values.refuse("station", "timezone",
                                   QString("\"%1\" is not a time zone known here; give a name such as "
                                           "Asia/Shanghai or Europe/Berlin")
                                       .arg(text));
        energy->zone = QTimeZone(id);
        return {};
    }

    // The spans and prices of one rule, none of its spans overlapping another.
    Status rule(const QString &section, TariffRule *rule) const
    {
        std::array<std::bitset<kMinutesOfDay>, kTariffPeriodCount> covered;
        std::array<QList<QString>, kTariffPeriodCount> written;
        for (int p = 0; p < kTariffPeriodCount; ++p) {
            QString text;
            const Result<bool> found = m_values.text(section, kPeriodKeys[p], &text);
            if (!found)
                return found.failure();
            if (*found) {
                const Result<QList<TimeOfDaySpan>> spans = parseTimeOfDaySpans(text);
                if (!spans)
                    return m_values.refuse(section, kPeriodKeys[p], spans.error());
                rule->spans[size_t(p)] = *spans;
                for (const TimeOfDaySpan &span : *spans) {
                    const std::bitset<kMinutesOfDay> minutes = minutesOf(span);
                    for (int q = 0; q <= p; ++q) {
                        if ((covered[size_t(q)] & minutes).none())
                            continue;
                        const auto other = std::find_if(
                            rule->spans[size_t(q)].cbegin(), rule->spans[size_t(q)].cend(),
                            [&](const TimeOfDaySpan &earlier) {
                                return !(earlier == span) && (minutesOf(earlier) & minutes).any();
                            });
                        const QString with =
                            other == rule->spans[size_t(q)].cend()
                                ? QString()
                                : QString("%1 %2").arg(QLatin1String(kPeriodKeys[q]), spanText(*other));
                        if (with.isEmpty())
                            return m_values.refuse(section, kPeriodKeys[p],
                                                   QString("names %1 twice").arg(spanText(span)));
                        return m_values.refuse(section, kPeriodKeys[p],
                                               QString("%1 overlaps %2; a time of day is in one period")
                                                   .arg(spanText(span), with));
                    }
                    covered[size_t(p)] |= minutes;
                }
            }
            QString price;
            const Result<bool> priced = m_values.text(section, kPriceKeys[p], &price);
            if (!priced)
                return priced.failure();
            if (*priced && !price.isEmpty()) {
                const Result<double> value = parseNumber(price, 0, true);
                if (!value)
                    return m_values.refuse(section, kPriceKeys[p], value.error());
                rule->prices[size_t(p)] = *value;
            }
        }
        return {};
    }

    Status tariff(SiteEnergy *energy) const
    {
        const QStringList seasons = sectionsOf("tariff.");
        if (!m_entries.sections.contains(QLatin1String("tariff"))) {
            if (!seasons.isEmpty())
                return m_values.refuse(seasons.first(), "",
                                       "a season of the tariff needs [tariff], the rule of every other day");
            return {};
        }
        Tariff tariff;
        if (Status base = rule("tariff", &tariff.base); !base)
            return base;
        const Result<bool> found = m_values.text("tariff", "currency", &tariff.currency);
        if (!found)
            return found.failure();
        if (tariff.currency.size() > kMostCurrency)
            return m_values.refuse("tariff", "currency",
                                   QString("is longer than %1 characters").arg(kMostCurrency));
        for (const QChar c : std::as_const(tariff.currency)) {
            if (c.category() == QChar::Other_Control)
                return m_values.refuse("tariff", "currency", "holds a control character");
        }
        for (const QString &section : seasons) {
            TariffRule season;
            season.name = memberOf(section);
            for (const auto &[key, last, days] :
                 {std::tuple{"months", 12, false}, std::tuple{"days", 7, true}}) {
                QString text;
                const Result<bool> given = m_values.text(section, key, &text);
                if (!given)
                    return given.failure();
                if (!*given)
                    continue;
                const Result<QList<int>> values = parseCalendarList(text, last, days);
                if (!values)
                    return m_values.refuse(section, key, values.error());
                (days ? season.weekdays : season.months) = *values;
            }
            if (season.months.isEmpty() && season.weekdays.isEmpty())
                return m_values.refuse(section, "months",
                                       "is missing, and so is days=; a season names the months or days it "
                                       "holds on");
            if (Status read = rule(section, &season); !read)
                return read;
            if (std::all_of(season.spans.cbegin(), season.spans.cend(),
                            [](const QList<TimeOfDaySpan> &spans) { return spans.isEmpty(); }))
                return m_values.refuse(section, "peak",
                                       "is missing, and so are flat= and valley=; a season gives its own "
                                       "periods (flat=00:00-24:00 for a day all flat)");
            tariff.seasons << season;
        }
        energy->tariff = tariff;
        return {};
    }

    Status counters(const QString &section, const QTimeZone &zone, EnergyMeterRules *rules, bool *given) const
    {
        QString text;
        const Result<bool> kw = m_values.text(section, "max_kw", &text);
        if (!kw)
            return kw.failure();
        if (*kw) {
            const Result<double> value = parseNumber(text, 0, false);
            if (!value)
                return m_values.refuse(section, "max_kw", value.error());
            rules->maxKw = *value;
            *given = true;
        }
        std::array<QString, 3> texts;
        std::array<bool, 3> found{};
        const std::array<const char *, 3> keys{"replaced", "old_final", "new_start"};
        for (size_t i = 0; i < keys.size(); ++i) {
            const Result<bool> read = m_values.text(section, keys[i], &texts[i]);
            if (!read)
                return read.failure();
            found[i] = *read;
        }
        if (!found[0] && !found[1] && !found[2])
            return {};
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!found[i])
                return m_values.refuse(section, keys[i],
                                       "is missing; replaced=, old_final= and new_start= go together");
        }
        MeterReplacement replacement;
        const QDateTime written = QDateTime::fromString(texts[0], kReplacedFormat);
        if (!written.isValid())
            return m_values.refuse(section, "replaced",
                                   QString("\"%1\" is not a local time YYYY-MM-DD HH:MM:SS").arg(texts[0]));
        const QDateTime local(written.date(), written.time(), zone);
        if (!local.isValid() || local.date() != written.date() || local.time() != written.time())
            return m_values.refuse(section, "replaced",
                                   QString("%1 is no local time in %2 (skipped by daylight saving)")
                                       .arg(texts[0], QString::fromUtf8(zone.id())));
        replacement.atMs = local.toMSecsSinceEpoch();
        for (const auto &[index, value] :
             {std::pair{size_t(1), &replacement.oldFinal}, std::pair{size_t(2), &replacement.newStart}}) {
            const Result<double> number = parseNumber(texts[index], 0, true);
            if (!number)
                return m_values.refuse(section, keys[index], number.error());
            *value = *number;
        }
        rules->replacement = replacement;
        *given = true;
        return {};
    }

    QStringList sectionsOf(const QString &prefix) const
    {
        QStringList found;
        for (const QString &section : m_entries.sections) {
            if (section.startsWith(prefix))
                found << section;
        }
        return found;
    }

    // [meter.smart_meter] and [meter.digital_meter] name no device of the site: only counter keys.
    Status legacyOnlyCounters(const QString &section) const
    {
        for (const ConfigEntry &entry : m_entries.entries) {
            if (entry.section == section && !kCounterKeys.contains(entry.key))
                return m_values.refuse(section, entry.key,
                                       QString("%1 is a meter of the main window, set in [%1]; here it takes "
                                               "only %2")
                                           .arg(memberOf(section), kCounterKeys.join(", ")));
        }
        return {};
    }

private:
    const ConfigValues &m_values;
    const ConfigEntries &m_entries;
};

} // namespace

QList<SectionRule> energySectionRules()
{
    return {
        {"tariff", false, {"peak", "flat", "valley", "price.peak", "price.flat", "price.valley", "currency"}},
        {"tariff",
         true,
         {"months", "days", "peak", "flat", "valley", "price.peak", "price.flat", "price.valley"}},
    };
}

Status readSiteEnergy(const ConfigValues &values, const ConfigEntries &entries, Site *site)
{
    const EnergyKeys read(values, entries);
    SiteEnergy energy;
    if (Status zone = read.zone(&energy); !zone)
        return zone;
    if (Status tariff = read.tariff(&energy); !tariff)
        return tariff;
    for (const QString &section : read.sectionsOf("meter.")) {
        const QString name = memberOf(section);
        if (name == QLatin1String("smart_meter") || name == QLatin1String("digital_meter")) {
            if (Status only = read.legacyOnlyCounters(section); !only)
                return only;
        }
        EnergyMeterRules rules;
        bool given = false;
        if (Status counters = read.counters(section, energy.zone, &rules, &given); !counters)
            return counters;
        if (given)
            energy.meters.insert(name, rules);
    }
    site->energy = energy;
    return {};
}

Result<QList<TimeOfDaySpan>> parseTimeOfDaySpans(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{2}):([0-9]{2})-([0-9]{2}):([0-9]{2})$"));
    static const QRegularExpression separators(QStringLiteral("\\s*,\\s*"));
    const QString example = QStringLiteral("give spans such as 08:00-11:00,18:00-21:00");
    // Empty, as --print-config prints a period without spans: none.
    if (text.trimmed().isEmpty())
        return QList<TimeOfDaySpan>{};
    const QStringList items = text.trimmed().split(separators);
    if (items.size() > kMostSpans)
        return fail(QString("holds more than %1 spans").arg(kMostSpans));
    QList<TimeOfDaySpan> spans;
    for (const QString &item : items) {
        const QRegularExpressionMatch match = form.match(item);
        if (!match.hasMatch())
            return fail(QString("\"%1\" is not a span HH:MM-HH:MM; %2").arg(item, example));
        const int fromHour = match.captured(1).toInt();
        const int fromMinute = match.captured(2).toInt();
        const int toHour = match.captured(3).toInt();
        const int toMinute = match.captured(4).toInt();
        if (fromHour > 23 || fromMinute > 59 || toMinute > 59 || toHour > 24 ||
            (toHour == 24 && toMinute > 0))
            return fail(QString("\"%1\" is not a time of day; 24:00 only ends a span").arg(item));
        const TimeOfDaySpan span{fromHour * 60 + fromMinute, toHour * 60 + toMinute};
        if (span.fromMinute == span.toMinute)
            return fail(QString("\"%1\" is empty; 00:00-24:00 is the whole day").arg(item));
        spans << span;
    }
    return spans;
}

QString timeOfDaySpansText(const QList<TimeOfDaySpan> &spans)
{
    QStringList texts;
    for (const TimeOfDaySpan &span : spans)
        texts << spanText(span);
    return texts.join(',');
}

bool energyGiven(const QHash<QString, SettingSource> &sources)
{
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1String("station/timezone") || key.startsWith(QLatin1String("tariff")))
            return true;
        if (key.startsWith(QLatin1String("meter.")) && kCounterKeys.contains(key.mid(key.indexOf('/') + 1)))
            return true;
    }
    return false;
}

QStringList energyConfigLines(const Site &site, const SourcedLine &sourced)
{
    const auto line = [&sourced](const QString &key, const QString &value) {
        return sourced(key, value, key);
    };
    const SiteEnergy &energy = site.energy;
    QStringList lines{line("station/timezone", QString::fromUtf8(energy.zone.id()))};
    if (energy.tariff) {
        const auto rule = [&](const QString &section, const TariffRule &each) {
            QStringList out;
            if (!each.name.isEmpty()) {
                out << line(section + "/months", calendarText(each.months, false))
                    << line(section + "/days", calendarText(each.weekdays, true));
            }
            for (int p = 0; p < kTariffPeriodCount; ++p)
                out << line(section + '/' + kPeriodKeys[p], timeOfDaySpansText(each.spans[size_t(p)]));
            for (int p = 0; p < kTariffPeriodCount; ++p) {
                const std::optional<double> &price = each.prices[size_t(p)];
                out << line(section + '/' + kPriceKeys[p], price ? numberText(*price) : QString());
            }
            return out;
        };
        lines << rule("tariff", energy.tariff->base) << line("tariff/currency", energy.tariff->currency);
        for (const TariffRule &season : energy.tariff->seasons)
            lines << rule("tariff." + season.name, season);
    }
    // The meters in the order the station lists them: the main window's two, then the site's.
    QStringList names{"smart_meter", "digital_meter"};
    for (const SiteMeter &meter : site.meters)
        names << meter.name;
    for (const QString &name : std::as_const(names)) {
        const auto found = energy.meters.constFind(name);
        if (found == energy.meters.constEnd())
            continue;
        const QString section = "meter." + name;
        if (found->maxKw)
            lines << line(section + "/max_kw", numberText(*found->maxKw));
        if (const std::optional<MeterReplacement> &replaced = found->replacement) {
            lines
                << line(section + "/replaced",
                        QDateTime::fromMSecsSinceEpoch(replaced->atMs, energy.zone).toString(kReplacedFormat))
                << line(section + "/old_final", numberText(replaced->oldFinal))
                << line(section + "/new_start", numberText(replaced->newStart));
        }
    }
    return lines;
}

} // namespace quorvane
