#include "EnergyAnswers.h"

#include <QJsonArray>
#include <QSet>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr qsizetype kMostNameShown = 64;
const QStringList kParameters{u"meter"_s, u"from"_s, u"to"_s, u"step"_s};

// A day as YYYY-MM-DD, nothing else.
Result<QDate> dayParameter(const QUrlQuery &query, const QString &name)
{
    const QStringList given = query.allQueryItemValues(name, QUrl::FullyDecoded);
    if (given.isEmpty())
        return fail(
            u"%1 is missing: give a local day of the station as YYYY-MM-DD, such as 2027-01-31"_s.arg(name));
    if (given.size() > 1)
        return fail(u"%1 is given %2 times; give it once"_s.arg(name).arg(given.size()));
    const QString text = given.first().trimmed();
    const QDate day = text.size() == 10 ? QDate::fromString(text, u"yyyy-MM-dd"_s) : QDate();
    if (!day.isValid())
        return fail(u"%1 must be a day as YYYY-MM-DD, such as 2027-01-31, not \"%2\""_s.arg(
            name, text.left(kMostNameShown)));
    return day;
}

qint64 periodsOf(const QDate &from, const QDate &to, EnergyStep step)
{
    const qint64 days = from.daysTo(to) + 1;
    switch (step) {
    case EnergyStep::Hour:
        return days * 24 + 1; // a day of 25 hours at most once
    case EnergyStep::Day:
        return days;
    case EnergyStep::Month:
        return (to.year() - from.year()) * 12 + to.month() - from.month() + 1;
    }
    return days;
}

int mostDaysOf(EnergyStep step)
{
    switch (step) {
    case EnergyStep::Hour:
        return kMostEnergyHourDays;
    case EnergyStep::Day:
        return kMostEnergyDayDays;
    case EnergyStep::Month:
        return kMostEnergyMonthDays;
    }
    return kMostEnergyDayDays;
}

// A local time with its offset from UTC ("2027-01-31T00:00:00+08:00").
QJsonValue isoOf(const QDateTime &at)
{
    if (!at.isValid())
        return QJsonValue(QJsonValue::Null);
    QString text = at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
    if (text.endsWith('Z'))
        text.replace(text.size() - 1, 1, u"+00:00"_s);
    return text;
}

// kWh to the watt-hour and money to a hundredth of its smallest coin: what the counters and the
// prices can tell, without the binary fractions of a sum.
QJsonValue kwhOf(const std::optional<double> &kwh)
{
    return kwh ? QJsonValue(std::round(*kwh * 1000.0) / 1000.0) : QJsonValue(QJsonValue::Null);
}

QJsonValue costOf(const std::optional<double> &cost)
{
    return cost ? QJsonValue(std::round(*cost * 10000.0) / 10000.0) : QJsonValue(QJsonValue::Null);
}

const char *const kPeriodKeys[kTariffPeriodCount] = {"peak_kwh", "flat_kwh", "valley_kwh"};

template <typename Figure> void insertAmounts(QJsonObject &object, const Figure &figure)
{
    object.insert(u"kwh"_s, kwhOf(figure.kwh));
    for (int period = 0; period < kTariffPeriodCount; ++period)
        object.insert(QLatin1String(kPeriodKeys[period]), kwhOf(figure.periodKwh[size_t(period)]));
    object.insert(u"cost"_s, costOf(figure.cost));
    object.insert(u"state"_s, energyStateName(figure.state));
}

QJsonObject figureJson(const EnergyFigure &figure)
{
    QJsonObject object{{u"start"_s, isoOf(figure.start)}, {u"end"_s, isoOf(figure.end)}};
    insertAmounts(object, figure);
    // The meter's own tariff registers, where it reads them, so that a difference from the
    // computed periods shows.
    if (std::any_of(figure.registerKwh.begin(), figure.registerKwh.end(),
                    [](const std::optional<double> &kwh) { return kwh.has_value(); })) {
        QJsonArray registers;
        for (const std::optional<double> &kwh : figure.registerKwh)
            registers.append(kwhOf(kwh));
        object.insert(u"registers_kwh"_s, registers);
    }
    return object;
}

QJsonObject totalJson(const EnergyTotal &total)
{
    QJsonObject object;
    insertAmounts(object, total);
    return object;
}

QJsonValue currencyOf(const Site &site)
{
    if (!site.energy.tariff || site.energy.tariff->currency.isEmpty())
        return QJsonValue(QJsonValue::Null);
    return site.energy.tariff->currency;
}

QJsonObject siteJson(const Site &site)
{
    return QJsonObject{
        {u"station"_s, site.station},
        {u"timezone"_s, QString::fromUtf8(site.energy.zone.id())},
        {u"tariff"_s, site.energy.tariff.has_value()},
        {u"currency"_s, currencyOf(site)},
    };
}

} // namespace

Result<EnergyRequest> parseEnergyRequest(const QUrlQuery &query, std::shared_ptr<const Site> site)
{
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!kParameters.contains(name))
            return fail(u"unknown parameter \"%1\"; /api/energy takes meter, from, to and step"_s.arg(
                name.left(kMostNameShown)));
    }
    EnergyRequest request;
    request.query.station = site->station;
    const QStringList known = energyMeters(*site);
    QSet<QString> named;
    for (const QString &meter : query.allQueryItemValues(u"meter"_s, QUrl::FullyDecoded)) {
        if (!known.contains(meter))
            return fail(u"no meter \"%1\" is configured; the meters are %2"_s.arg(meter.left(kMostNameShown),
                                                                                  known.join(u", "_s)));
        if (named.contains(meter))
            return fail(u"meter %1 is named twice"_s.arg(meter));
        named.insert(meter);
        request.query.meters.append(meter);
    }
    const Result<QDate> from = dayParameter(query, u"from"_s);
    if (!from)
        return from.failure();
    const Result<QDate> to = dayParameter(query, u"to"_s);
    if (!to)
        return to.failure();
    if (*to < *from)
        return fail(
            u"to (%1) is before from (%2)"_s.arg(to->toString(Qt::ISODate), from->toString(Qt::ISODate)));
    const QStringList steps = query.allQueryItemValues(u"step"_s, QUrl::FullyDecoded);
    if (steps.size() > 1)
        return fail(u"step is given %1 times; give it once"_s.arg(steps.size()));
    if (!steps.isEmpty()) {
        const Result<EnergyStep> step = parseEnergyStep(steps.first().left(kMostNameShown));
        if (!step)
            return step.failure();
        request.query.step = *step;
    }
    const int mostDays = mostDaysOf(request.query.step);
    if (from->daysTo(*to) + 1 > mostDays)
        return fail(u"from and to may be at most %1 days apart at step %2"_s.arg(mostDays).arg(
            energyStepName(request.query.step)));
    const qsizetype meters = request.query.meters.isEmpty() ? known.size() : request.query.meters.size();
    if (meters * periodsOf(*from, *to, request.query.step) > kMostEnergyFigures)
        return fail(u"%1 meters over %2 periods are more than the %3 figures an answer holds; ask for fewer "
                    "meters, a shorter range or a longer step"_s.arg(meters)
                        .arg(periodsOf(*from, *to, request.query.step))
                        .arg(kMostEnergyFigures));
    request.query.from = *from;
    request.query.to = *to;
    request.site = std::move(site);
    return request;
}

Result<QJsonObject> readEnergyAnswer(ReadingStore &store, const EnergyRequest &request,
                                     const std::atomic<bool> &stop)
{
    const Site &site = *request.site;
    const Result<QList<EnergyFigure>> figures = readEnergy(store, site, request.query);
    if (!figures)
        return figures.failure();
    if (stop)
        return fail(u"stopped"_s);
    const QStringList meters = request.query.meters.isEmpty() ? energyMeters(site) : request.query.meters;
    QJsonArray answered;
    for (const QString &meter : meters) {
        QList<EnergyFigure> own;
        QJsonArray periods;
        for (const EnergyFigure &figure : *figures) {
            if (figure.meter != meter)
                continue;
            own.append(figure);
            periods.append(figureJson(figure));
        }
        answered.append(QJsonObject{
            {u"meter"_s, meter}, {u"figures"_s, periods}, {u"total"_s, totalJson(energyTotal(own))}});
    }
    QJsonObject answer = siteJson(site);
    answer.insert(u"step"_s, energyStepName(request.query.step));
    answer.insert(u"from"_s, request.query.from.toString(Qt::ISODate));
    answer.insert(u"to"_s, request.query.to.toString(Qt::ISODate));
    answer.insert(u"meters"_s, answered);
    return answer;
}

QJsonObject energyNowJson(const EnergyNow &now, const Site &site)
{
    QJsonArray meters;
    for (const MeterEnergyNow &meter : now.meters) {
        QJsonObject today = totalJson(meter.today);
        today.insert(u"until"_s, isoOf(meter.todayUntil));
        QJsonObject month = totalJson(meter.month);
        month.insert(u"until"_s, isoOf(meter.monthUntil));
        meters.append(QJsonObject{{u"meter"_s, meter.meter}, {u"today"_s, today}, {u"month"_s, month}});
    }
    QJsonObject answer = siteJson(site);
    answer.insert(u"day"_s, now.day.isValid() ? QJsonValue(now.day.toString(Qt::ISODate))
                                              : QJsonValue(QJsonValue::Null));
    answer.insert(u"computed_at"_s,
                  now.computedAtMs > 0
                      ? isoOf(QDateTime::fromMSecsSinceEpoch(now.computedAtMs, site.energy.zone))
                      : QJsonValue(QJsonValue::Null));
    answer.insert(u"error"_s, now.failure.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(now.failure));
    answer.insert(u"meters"_s, meters);
    return answer;
}

} // namespace quorvane
