// Time-of-use periods: which of 峰, 平, 谷 a local time is in (across midnight, per season, per
// weekday), the energy of each period of a day or month and its cost, and a DL/T 645-2007 meter's
// own tariff registers beside the computed periods.
#include "CounterFixture.h"

#include <QTest>

using namespace quorvane;
using namespace energytest;

namespace {

using Prices = std::array<std::optional<double>, kTariffPeriodCount>;
using PeriodKwh = std::array<double, kTariffPeriodCount>;

TimeOfDaySpan span(int fromHour, int fromMinute, int toHour, int toMinute)
{
    return TimeOfDaySpan{fromHour * 60 + fromMinute, toHour * 60 + toMinute};
}

// peak=08:00-11:00,18:00-21:00 valley=23:00-07:00, the rest flat, prices 1.2 / 0.7 / 0.3;
// [tariff.summer] months=6-8 with a longer morning peak at 1.5; [tariff.weekend] days=6-7 all flat.
Tariff siteTariff()
{
    Tariff tariff;
    tariff.currency = QStringLiteral("元");
    tariff.base.spans.at(int(TariffPeriod::Peak)) = {span(8, 0, 11, 0), span(18, 0, 21, 0)};
    tariff.base.spans.at(int(TariffPeriod::Valley)) = {span(23, 0, 7, 0)};
    tariff.base.prices = {1.2, 0.7, 0.3};
    TariffRule summer;
    summer.name = QStringLiteral("summer");
    summer.months = {6, 7, 8};
    summer.spans.at(int(TariffPeriod::Peak)) = {span(8, 0, 12, 0), span(18, 0, 21, 0)};
    summer.spans.at(int(TariffPeriod::Valley)) = {span(23, 0, 7, 0)};
    summer.prices.at(int(TariffPeriod::Peak)) = 1.5;
    TariffRule weekend;
    weekend.name = QStringLiteral("weekend");
    weekend.weekdays = {6, 7};
    tariff.seasons = {summer, weekend};
    return tariff;
}

const QTimeZone &shanghai()
{
    static const QTimeZone zone("Asia/Shanghai");
    return zone;
}

qint64 midnightMs(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), shanghai()).toMSecsSinceEpoch();
}

} // namespace

Q_DECLARE_METATYPE(quorvane::TariffPeriod)
Q_DECLARE_METATYPE(quorvane::Tariff)
Q_DECLARE_METATYPE(PeriodKwh)
Q_DECLARE_METATYPE(std::optional<double>)

class TestEnergyTariff : public QObject
{
    Q_OBJECT

private slots:
    void shouldFindTheTariffPeriodOfALocalTime_data();
    void shouldFindTheTariffPeriodOfALocalTime();
    void shouldSplitADaysEnergyByPeriodAndPriceIt_data();
    void shouldSplitADaysEnergyByPeriodAndPriceIt();
    void shouldSplitAMonthByTheRuleOfEachOfItsDays();
    void shouldShowTheMetersOwnTariffRegistersBesideTheComputedPeriods();
    void shouldSumFiguresOverThoseThatHaveAValue();
};

void TestEnergyTariff::shouldFindTheTariffPeriodOfALocalTime_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("time");
    QTest::addColumn<TariffPeriod>("period");
    const QDate wednesday(2027, 1, 6);
    QTest::newRow("midnight, in the valley across it") << wednesday << "00:00" << TariffPeriod::Valley;
    QTest::newRow("the valley's last minute") << wednesday << "06:59" << TariffPeriod::Valley;
    QTest::newRow("its end is not in it") << wednesday << "07:00" << TariffPeriod::Flat;
    QTest::newRow("a peak's first minute") << wednesday << "08:00" << TariffPeriod::Peak;
    QTest::newRow("a peak's last minute") << wednesday << "10:59" << TariffPeriod::Peak;
    QTest::newRow("between the peaks") << wednesday << "11:00" << TariffPeriod::Flat;
    QTest::newRow("the evening peak") << wednesday << "18:00" << TariffPeriod::Peak;
    QTest::newRow("after it") << wednesday << "21:00" << TariffPeriod::Flat;
    QTest::newRow("the valley begins in the evening") << wednesday << "23:00" << TariffPeriod::Valley;
    QTest::newRow("the day's last minute") << wednesday << "23:59" << TariffPeriod::Valley;
    QTest::newRow("summer's longer peak") << QDate(2027, 7, 7) << "11:30" << TariffPeriod::Peak;
    QTest::newRow("the same time in winter") << wednesday << "11:30" << TariffPeriod::Flat;
    QTest::newRow("summer's valley") << QDate(2027, 7, 7) << "03:00" << TariffPeriod::Valley;
    QTest::newRow("a Saturday morning is flat") << QDate(2027, 1, 9) << "09:00" << TariffPeriod::Flat;
    QTest::newRow("a Sunday night is flat") << QDate(2027, 1, 10) << "23:30" << TariffPeriod::Flat;
    QTest::newRow("a summer Saturday: the first season in file order")
        << QDate(2027, 7, 10) << "09:00" << TariffPeriod::Peak;
    QTest::newRow("the last day of May") << QDate(2027, 5, 31) << "11:30" << TariffPeriod::Flat;
    QTest::newRow("the first of June") << QDate(2027, 6, 1) << "11:30" << TariffPeriod::Peak;
}

void TestEnergyTariff::shouldFindTheTariffPeriodOfALocalTime()
{
    QFETCH(QDate, day);
    QFETCH(QString, time);
    QFETCH(TariffPeriod, period);
    const QTime at = QTime::fromString(time, "HH:mm");
    QCOMPARE(tariffPeriodAt(siteTariff(), day, at.hour() * 60 + at.minute()), period);

    // A tariff naming no period for a time: flat.
    QCOMPARE(tariffPeriodAt(Tariff{}, day, at.hour() * 60 + at.minute()), TariffPeriod::Flat);
}

void TestEnergyTariff::shouldSplitADaysEnergyByPeriodAndPriceIt_data()
{
    QTest::addColumn<Tariff>("tariff");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<double>("kw");     // the meter's load all day
    QTest::addColumn<PeriodKwh>("kwh"); // 峰, 平, 谷
    QTest::addColumn<std::optional<double>>("cost");

    const Tariff tariff = siteTariff();
    // 6 h of peak, 8 h of valley (7 before the morning, 1 at night), 10 h flat.
    QTest::newRow("a winter weekday") << tariff << QDate(2027, 1, 6) << 1.0 << PeriodKwh{6, 10, 8}
                                      << std::optional<double>(6 * 1.2 + 10 * 0.7 + 8 * 0.3);
    QTest::newRow("twice the load") << tariff << QDate(2027, 1, 6) << 2.0 << PeriodKwh{12, 20, 16}
                                    << std::optional<double>(2 * (6 * 1.2 + 10 * 0.7 + 8 * 0.3));
    // Summer's peak price its own, the others taken from [tariff].
    QTest::newRow("a summer weekday") << tariff << QDate(2027, 7, 7) << 1.0 << PeriodKwh{7, 9, 8}
                                      << std::optional<double>(7 * 1.5 + 9 * 0.7 + 8 * 0.3);
    QTest::newRow("a Saturday") << tariff << QDate(2027, 1, 9) << 1.0 << PeriodKwh{0, 24, 0}
                                << std::optional<double>(24 * 0.7);
    Tariff unpricedFlat = tariff;
    unpricedFlat.base.prices.at(int(TariffPeriod::Flat)).reset();
    QTest::newRow("a period used without a price: no cost")
        << unpricedFlat << QDate(2027, 1, 6) << 1.0 << PeriodKwh{6, 10, 8} << std::optional<double>();
    QTest::newRow("a period without a price, nothing used: the cost of the rest")
        << unpricedFlat << QDate(2027, 1, 6) << 0.0 << PeriodKwh{0, 0, 0} << std::optional<double>(0);
    // Switch times on the half hour: each hour cut there, its energy split by time.
    Tariff halfHours;
    halfHours.base.spans.at(int(TariffPeriod::Peak)) = {span(8, 30, 11, 30)};
    halfHours.base.spans.at(int(TariffPeriod::Valley)) = {span(22, 30, 6, 45)};
    halfHours.base.prices = {1, 1, 1};
    QTest::newRow("switches within hours")
        << halfHours << QDate(2027, 1, 6) << 1.0 << PeriodKwh{3, 12.75, 8.25} << std::optional<double>(24);
    Tariff wholeDay;
    wholeDay.base.spans.at(int(TariffPeriod::Valley)) = {span(0, 0, 24, 0)};
    wholeDay.base.prices.at(int(TariffPeriod::Valley)) = 0.3;
    QTest::newRow("a valley all day")
        << wholeDay << QDate(2027, 1, 6) << 1.0 << PeriodKwh{0, 0, 24} << std::optional<double>(24 * 0.3);
}

void TestEnergyTariff::shouldSplitADaysEnergyByPeriodAndPriceIt()
{
    QFETCH(Tariff, tariff);
    QFETCH(QDate, day);
    QFETCH(double, kw);
    QFETCH(PeriodKwh, kwh);
    QFETCH(std::optional<double>, cost);
    const MeterCounters counters{"M01", steadyCounter(midnightMs(day), midnightMs(day.addDays(1)), kw), {}};
    const QList<EnergyFigure> days =
        energyFigures(counters, {}, siteIn(shanghai(), tariff), day, day, EnergyStep::Day);
    QCOMPARE(days.size(), 1);
    const EnergyFigure &figure = days.first();
    double sum = 0;
    for (int period = 0; period < kTariffPeriodCount; ++period) {
        QVERIFY(figure.periodKwh.at(period));
        QVERIFY2(near(*figure.periodKwh.at(period), kwh.at(period)),
                 qPrintable(QString("period %1: %2").arg(period).arg(*figure.periodKwh.at(period))));
        sum += *figure.periodKwh.at(period);
    }
    QCOMPARE(*figure.kwh, sum);
    QVERIFY(near(*figure.kwh, 24 * kw));
    QCOMPARE(figure.cost.has_value(), cost.has_value());
    if (cost) {
        QVERIFY2(near(*figure.cost, *cost), qPrintable(QString::number(*figure.cost)));
    }

    // The hours add up to the day, period by period.
    const QList<EnergyFigure> hours =
        energyFigures(counters, {}, siteIn(shanghai(), tariff), day, day, EnergyStep::Hour);
    QCOMPARE(hours.size(), 24);
    const EnergyTotal total = energyTotal(hours);
    for (int period = 0; period < kTariffPeriodCount; ++period) {
        QVERIFY(near(*total.periodKwh.at(period), kwh.at(period)));
    }
    if (cost) {
        QVERIFY(near(*total.cost, *cost));
    }

    // Without a tariff: the day's energy and no periods, no cost.
    const EnergyFigure plain =
        energyFigures(counters, {}, siteIn(shanghai()), day, day, EnergyStep::Day).first();
    QVERIFY(near(*plain.kwh, 24 * kw));
    QVERIFY(!plain.cost);
    for (const std::optional<double> &period : plain.periodKwh) {
        QVERIFY(!period);
    }
}

void TestEnergyTariff::shouldSplitAMonthByTheRuleOfEachOfItsDays()
{
    // January 2027 at 1 kW: 21 weekdays of 6 h peak, 10 h flat and 8 h valley, and ten weekend days
    // all flat. A gap from the 11th 22:00 to the 12th 02:00 at 3 kW splits at 23:00 into flat and
    // valley by time and leaves the month estimated.
    const QDate first(2027, 1, 1);
    const QDate last(2027, 1, 31);
    const qint64 gapFromMs = QDateTime(QDate(2027, 1, 11), QTime(22, 0), shanghai()).toMSecsSinceEpoch();
    const qint64 gapToMs = gapFromMs + 4 * 3'600'000;
    QList<CounterSample> samples = steadyCounter(midnightMs(first), gapFromMs, 1);
    const double atGap = samples.last().kwh;
    samples.append(CounterSample{gapToMs, atGap + 12, false});
    samples.append(CounterSample{midnightMs(last.addDays(1)),
                                 atGap + 12 + double(midnightMs(last.addDays(1)) - gapToMs) / 3'600'000.0,
                                 true});
    const MeterCounters counters{"M01", samples, {}};
    const SiteEnergy site = siteIn(shanghai(), siteTariff());

    const QList<EnergyFigure> months = energyFigures(counters, {}, site, first, last, EnergyStep::Month);
    QCOMPARE(months.size(), 1);
    const EnergyFigure &month = months.first();
    // The gap's extra 2 kWh per hour: one hour flat (22:00-23:00), three valley.
    const PeriodKwh kwh{21 * 6, 21 * 10 + 10 * 24 + 2, 21 * 8 + 3 * 2};
    for (int period = 0; period < kTariffPeriodCount; ++period) {
        QVERIFY2(near(*month.periodKwh.at(period), kwh.at(period)),
                 qPrintable(QString("period %1: %2").arg(period).arg(*month.periodKwh.at(period))));
    }
    QVERIFY(near(*month.kwh, 744 + 8));
    QVERIFY(near(*month.cost, kwh.at(0) * 1.2 + kwh.at(1) * 0.7 + kwh.at(2) * 0.3));
    QCOMPARE(month.state, EnergyState::Estimated);

    // The month is the sum of its days, and only the two days of the gap are estimated.
    const QList<EnergyFigure> days = energyFigures(counters, {}, site, first, last, EnergyStep::Day);
    QCOMPARE(days.size(), 31);
    const EnergyTotal total = energyTotal(days);
    QVERIFY(near(*total.kwh, *month.kwh));
    QVERIFY(near(*total.cost, *month.cost));
    QCOMPARE(total.state, EnergyState::Estimated);
    for (const EnergyFigure &day : days) {
        const bool inGap = day.start.date() == QDate(2027, 1, 11) || day.start.date() == QDate(2027, 1, 12);
        QCOMPARE(day.state, inGap ? EnergyState::Estimated : EnergyState::Complete);
    }
    QVERIFY(near(*days.at(10).periodKwh.at(int(TariffPeriod::Valley)), 8 + 2));
    QVERIFY(near(*days.at(11).periodKwh.at(int(TariffPeriod::Valley)), 8 + 4));
}

void TestEnergyTariff::shouldShowTheMetersOwnTariffRegistersBesideTheComputedPeriods()
{
    // A 2007 meter at 1 kW on a winter weekday whose own clock runs an hour late: its T2 (peak)
    // counts 09:00-12:00 and 19:00-22:00, T4 (valley) 00:00-08:00, T3 the rest; T1 (sharp) is not
    // used. Its T3 reading at 12:00 is missing; T1 has no reading after noon.
    const QDate day(2027, 1, 6);
    const QTimeZone &zone = shanghai();
    const SiteEnergy site = siteIn(zone, siteTariff());
    MeterCounters counters{"M01", steadyCounter(midnightMs(day), midnightMs(day.addDays(1)), 1), {}};
    counters.registers.at(0) = counter(zone, day, {{"00:00", 50}, {"12:00", 50}});
    counters.registers.at(1) = counter(
        zone, day,
        {{"00:00", 300}, {"09:00", 300}, {"12:00", 303}, {"19:00", 303}, {"22:00", 306}, {"24:00", 306}});
    counters.registers.at(2) = counter(
        zone, day,
        {{"00:00", 400}, {"08:00", 400}, {"09:00", 401}, {"19:00", 408}, {"22:00", 408}, {"24:00", 410}});
    counters.registers.at(3) = counter(zone, day, {{"00:00", 200}, {"08:00", 208}, {"24:00", 208}});

    const EnergyFigure figure = energyFigures(counters, {}, site, day, day, EnergyStep::Day).first();
    QVERIFY(near(*figure.periodKwh.at(int(TariffPeriod::Peak)), 6));
    QVERIFY(near(*figure.periodKwh.at(int(TariffPeriod::Flat)), 10));
    QVERIFY(near(*figure.periodKwh.at(int(TariffPeriod::Valley)), 8));
    QVERIFY(!figure.registerKwh.at(0)); // no reading after noon: no value
    QVERIFY(near(*figure.registerKwh.at(1), 6));
    QVERIFY(near(*figure.registerKwh.at(2), 10));
    QVERIFY(near(*figure.registerKwh.at(3), 8));

    // Hour by hour the difference shows: at 08:00 the computed peak, the meter's own valley.
    const QList<EnergyFigure> hours = energyFigures(counters, {}, site, day, day, EnergyStep::Hour);
    QVERIFY(near(*hours.at(7).registerKwh.at(3), 1));
    QVERIFY(near(*hours.at(8).periodKwh.at(int(TariffPeriod::Peak)), 1));
    QVERIFY(near(*hours.at(8).registerKwh.at(1), 0));
    QVERIFY(near(*hours.at(8).registerKwh.at(2), 1));
    QVERIFY(near(*hours.at(11).registerKwh.at(1), 1));
    QVERIFY(near(*hours.at(11).registerKwh.at(0), 0));
    QVERIFY(!hours.at(12).registerKwh.at(0));

    // Registers follow the counter rules too: a spike in T2 is refused, not counted.
    counters.registers.at(1).insert(2, CounterSample{localMs(zone, day, "10:00"), 99999, false});
    const EnergyFigure spiked = energyFigures(counters, {}, site, day, day, EnergyStep::Day).first();
    QVERIFY(near(*spiked.registerKwh.at(1), 6));

    // A meter without registers has none; a missing day still shows its registers where they count.
    MeterCounters plain{"M02", counters.total, {}};
    const EnergyFigure plainFigure = energyFigures(plain, {}, site, day, day, EnergyStep::Day).first();
    for (const std::optional<double> &value : plainFigure.registerKwh) {
        QVERIFY(!value);
    }
    MeterCounters registersOnly = counters;
    registersOnly.total.clear();
    const EnergyFigure missing = energyFigures(registersOnly, {}, site, day, day, EnergyStep::Day).first();
    QCOMPARE(missing.state, EnergyState::Missing);
    QVERIFY(!missing.kwh);
    QVERIFY(near(*missing.registerKwh.at(3), 8));

    // The meter replaced at 10:30: the total joined by its configured counts, the new meter's T2
    // counted from its first reading, the hour between the two meters' readings left out.
    EnergyMeterRules replaced;
    replaced.replacement = MeterReplacement{localMs(zone, day, "10:30"), 1010.5, 0};
    MeterCounters changed{
        "M01", counter(zone, day, {{"00:00", 1000}, {"10:00", 1010}, {"11:00", 0.5}, {"24:00", 13.5}}), {}};
    changed.registers.at(1) =
        counter(zone, day, {{"00:00", 300}, {"10:00", 302}, {"11:00", 0.5}, {"24:00", 3.5}});
    const EnergyFigure joined = energyFigures(changed, replaced, site, day, day, EnergyStep::Day).first();
    QVERIFY(near(*joined.kwh, 24));
    QVERIFY(near(*joined.periodKwh.at(int(TariffPeriod::Peak)), 6));
    QVERIFY(near(*joined.registerKwh.at(1), 2 + 3));
    QVERIFY(!joined.registerKwh.at(0));
    // Without the replacement the new meter's two readings are no level yet: no value after 10:00.
    const EnergyFigure unjoined = energyFigures(changed, {}, site, day, day, EnergyStep::Day).first();
    QCOMPARE(unjoined.state, EnergyState::Missing);
    QVERIFY(!unjoined.registerKwh.at(1));
}

void TestEnergyTariff::shouldSumFiguresOverThoseThatHaveAValue()
{
    EnergyFigure a;
    a.meter = "M01";
    a.kwh = 10;
    a.periodKwh = {2, 5, 3};
    a.cost = 6.8;
    a.state = EnergyState::Complete;
    EnergyFigure b = a;
    b.kwh = 4;
    b.periodKwh = {1, 1, 2};
    b.cost.reset();
    b.state = EnergyState::Estimated;
    EnergyFigure missing;
    missing.meter = "M01";

    const EnergyTotal both = energyTotal({a, b});
    QCOMPARE(both.meter, QString("M01"));
    QVERIFY(near(*both.kwh, 14));
    QVERIFY(near(*both.periodKwh.at(0), 3));
    QVERIFY(near(*both.periodKwh.at(1), 6));
    QVERIFY(near(*both.periodKwh.at(2), 5));
    QVERIFY(near(*both.cost, 6.8));
    QCOMPARE(both.state, EnergyState::Estimated);

    const EnergyTotal withMissing = energyTotal({a, missing, b});
    QVERIFY(near(*withMissing.kwh, 14));
    QCOMPARE(withMissing.state, EnergyState::Missing);

    EnergyFigure glitch = a;
    glitch.state = EnergyState::Glitch;
    QCOMPARE(energyTotal({b, glitch, a}).state, EnergyState::Glitch);
    QCOMPARE(energyTotal({a, a}).state, EnergyState::Complete);

    const EnergyTotal onlyMissing = energyTotal({missing, missing});
    QVERIFY(!onlyMissing.kwh);
    QVERIFY(!onlyMissing.cost);
    QVERIFY(!onlyMissing.periodKwh.at(0));
    QCOMPARE(onlyMissing.state, EnergyState::Missing);

    const EnergyTotal none = energyTotal({});
    QVERIFY(!none.kwh);
    QCOMPARE(none.state, EnergyState::Missing);
}

QTEST_GUILESS_MAIN(TestEnergyTariff)
#include "tst_energy_tariff.moc"
