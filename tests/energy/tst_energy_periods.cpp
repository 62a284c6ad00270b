// The periods a meter's consumption is cut into: local midnights and local hours of the station's
// zone, daylight-saving days of 23 and 25 hours, calendar months, and the edges of the readings.
#include "CounterFixture.h"

#include <QTest>

using namespace quorvane;
using namespace energytest;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<quorvane::EnergyStep>)

namespace {

// The first of the two days most tables are worked out for. Some rows spell out neighbouring dates
// in full, so moving this day means rewriting them.
const QDate kDay(2027, 1, 5);

// Takes an IANA name. One that the system's zone data does not know gives an invalid zone, not an
// error.
QTimeZone zoneNamed(const char *name)
{
    return QTimeZone(QByteArray(name));
}

} // namespace

// Each test on periods builds a counter whose rise is known by hand, has energyFigures cut it by
// hour, day or month, and checks both the edges of the periods and their energy. The tests share
// no state and can run in any order; the one on step names needs no counter at all.
class TestEnergyPeriods : public QObject
{
    Q_OBJECT

private slots:
    void shouldCutDaysAtTheZonesLocalMidnight_data();
    void shouldCutDaysAtTheZonesLocalMidnight();
    void shouldCountTheLocalHoursOfADaylightSavingDay_data();
    void shouldCountTheLocalHoursOfADaylightSavingDay();
    void shouldCutMonthsAtLocalCalendarMonthsWithinTheRange();
    void shouldLeaveAPeriodWithoutAReadingOnEitherSideWithoutAValue_data();
    void shouldLeaveAPeriodWithoutAReadingOnEitherSideWithoutAValue();
    void shouldTellTheStepsByTheirNames_data();
    void shouldTellTheStepsByTheirNames();
};

// Rows whose readings reach both ends of the two days, so that every day and hour has a figure.
// The rows with a missing end are in a table of their own further down.
void TestEnergyPeriods::shouldCutDaysAtTheZonesLocalMidnight_data()
{
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<QList<double>>("dayKwh"); // 2027-01-05 and 2027-01-06, local days of Shanghai

    // 5 kW until noon, 10 kW until half past midnight, then 2 kW: midnight in Shanghai is 16:00 UTC,
    // so a cut at UTC midnight would give other days.
    const QList<Reading> uneven{{"2027-01-04 23:00", 95},
                                {"00:00", 100},
                                {"12:00", 160},
                                {"2027-01-06 00:30", 285},
                                {"2027-01-07 00:00", 332}};
    // No reading stands at midnight between the days. The step from 160 at 12:00 to 285 at 00:30
    // is 125 kWh in 12.5 hours, so 120 fall before midnight and 5 after: 60 + 120 = 180, then 5 +
    // 47 = 52.
    QTest::newRow("a step across midnight split by time") << uneven << QList<double>{180, 52};
    // Nothing to split: the reading at 124 ends the first day and begins the second, and must
    // count in both.
    QTest::newRow("readings exactly at both midnights")
        << QList<Reading>{{"00:00", 100}, {"2027-01-06 00:00", 124}, {"2027-01-07 00:00", 172}}
        << QList<double>{24, 48};
    // A figure of 0 with state Complete, as opposed to no figure: the readings on either side show
    // that nothing was used.
    QTest::newRow("a counter that stood still")
        << QList<Reading>{{"2027-01-04 20:00", 100}, {"2027-01-07 03:00", 100}} << QList<double>{0, 0};
}

// Cuts each row by day and then by hour, and ties the two together by their sums.
void TestEnergyPeriods::shouldCutDaysAtTheZonesLocalMidnight()
{
    QFETCH(QList<Reading>, readings);
    QFETCH(QList<double>, dayKwh);
    const QTimeZone zone = zoneNamed("Asia/Shanghai");
    const MeterCounters counters{"M01", counter(zone, kDay, readings), {}};
    // The range includes its last day, so two dates one day apart give two figures.
    const QList<EnergyFigure> days =
        energyFigures(counters, {}, siteIn(zone), kDay, kDay.addDays(1), EnergyStep::Day);
    QCOMPARE(days.size(), 2);
    for (qsizetype i = 0; i < days.size(); ++i) {
        const EnergyFigure &day = days.at(i);
        QCOMPARE(day.meter, QString("M01"));
        QCOMPARE(day.start, QDateTime(kDay.addDays(i), QTime(0, 0), zone));
        QCOMPARE(day.end, QDateTime(kDay.addDays(i + 1), QTime(0, 0), zone));
        // Checked on its own because QDateTime compares instants: a start given in UTC would pass
        // the comparison above.
        QCOMPARE(day.start.timeZone(), zone);
        // The message uses value_or, so a day without a figure is reported as -1 and an empty
        // optional is never read.
        QVERIFY2(
            day.kwh && near(*day.kwh, dayKwh.at(i)),
            qPrintable(QString("day %1: %2, not %3").arg(i).arg(day.kwh.value_or(-1)).arg(dayKwh.at(i))));
        // Steps of many hours are no gap here, since the fixture's readings are steady unless a
        // row says otherwise.
        QCOMPARE(day.state, EnergyState::Complete);
    }

    // The hours of the day: each the counter's rise over it, the step around noon's reading and the
    // one past midnight split at the hour.
    const QList<EnergyFigure> hours =
        energyFigures(counters, {}, siteIn(zone), kDay, kDay.addDays(1), EnergyStep::Hour);
    QCOMPARE(hours.size(), 48);
    double sum = 0;
    for (qsizetype i = 0; i < hours.size(); ++i) {
        // Hour 25 is the second day's 01:00. This reckoning holds only where both days have 24
        // hours, as in Shanghai.
        QCOMPARE(hours.at(i).start, QDateTime(kDay.addDays(i / 24), QTime(int(i % 24), 0), zone));
        QVERIFY(hours.at(i).kwh);
        sum += *hours.at(i).kwh;
    }
    QVERIFY(near(sum, dayKwh.at(0) + dayKwh.at(1)));
    // Only this row changes its power, so only its single hours are worked out. Hours 11 and 12
    // lie on either side of the reading at noon, hour 25 after the one at 00:30.
    if (QTest::currentDataTag() == QByteArray("a step across midnight split by time")) {
        QVERIFY(near(*hours.at(11).kwh, 5));
        QVERIFY(near(*hours.at(12).kwh, 10));
        QVERIFY(near(*hours.at(24).kwh, 5 + 1)); // half an hour at 10 kW, half an hour at 2 kW
        QVERIFY(near(*hours.at(25).kwh, 2));
    }
}

// Lists the local hour at which each hour of a day starts, so a skipped hour is absent and a
// repeated one appears twice. An ordinary day has 8 valley hours, seven from 00:00 to 07:00 and
// one from 23:00; a change inside them makes it 7 or 9.
void TestEnergyPeriods::shouldCountTheLocalHoursOfADaylightSavingDay_data()
{
    QTest::addColumn<QByteArray>("zoneName");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QList<int>>("localHours"); // the local hour each hour of the day starts at
    QTest::addColumn<double>("valleyKwh");      // of valley=23:00-07:00 at 1 kW

    QList<int> all;
    for (int hour = 0; hour < 24; ++hour) {
        all << hour;
    }
    QList<int> spring = all;
    // Removes the value 2, not the entry at an index: 0, 1, 3 and so on, as 02:00 to 03:00 does
    // not exist that day.
    spring.removeAll(2);
    QList<int> autumn = all;
    // Puts a second 2 at index 3, giving 0, 1, 2, 2, 3: the hour from 02:00 passes twice.
    autumn.insert(3, 2);
    QTest::newRow("Berlin, clocks forward: 23 hours")
        << QByteArray("Europe/Berlin") << QDate(2027, 3, 28) << spring << 7.0;
    QTest::newRow("Berlin, clocks back: 25 hours")
        << QByteArray("Europe/Berlin") << QDate(2027, 10, 31) << autumn << 9.0;
    // An ordinary day in the same zone, to show that only the day of the change is different.
    QTest::newRow("Berlin, the day before")
        << QByteArray("Europe/Berlin") << QDate(2027, 3, 27) << all << 8.0;
    // The date of Berlin's change in a zone without one: the length of a day must come from the
    // station's zone.
    QTest::newRow("Shanghai the same day: no change")
        << QByteArray("Asia/Shanghai") << QDate(2027, 3, 28) << all << 8.0;
    QTest::newRow("Shanghai in October") << QByteArray("Asia/Shanghai") << QDate(2027, 10, 31) << all << 8.0;
    // Chile moves its clocks at midnight: forward, so the day begins at 01:00; back, so the hour
    // before midnight comes twice.
    QList<int> noMidnight = all;
    // The day has no 00:00 and its first hour starts at 01:00, so a day's start cannot be taken as
    // midnight. The valley loses that hour: 6 + 1 = 7.
    noMidnight.removeFirst();
    QList<int> twiceAtEleven = all;
    // The repeated hour is the day's last, so the day must not end at the first time the clocks
    // reach midnight. The valley has 7 + 2 = 9.
    twiceAtEleven.append(23);
    QTest::newRow("Santiago, no midnight: 23 hours")
        << QByteArray("America/Santiago") << QDate(2027, 9, 5) << noMidnight << 7.0;
    QTest::newRow("Santiago, the evening's last hour twice: 25 hours")
        << QByteArray("America/Santiago") << QDate(2027, 4, 3) << twiceAtEleven << 9.0;
}

// A constant 1 kW makes energy equal to elapsed hours, so an hour lost or counted twice shows
// directly in the figures.
void TestEnergyPeriods::shouldCountTheLocalHoursOfADaylightSavingDay()
{
    QFETCH(QByteArray, zoneName);
    QFETCH(QDate, day);
    QFETCH(QList<int>, localHours);
    QFETCH(double, valleyKwh);
    const QTimeZone zone(zoneName);
    // Stops here if the system lacks the zone; the figures that follow would mean nothing.
    QVERIFY(zone.isValid());
    // 1 kW from the day's first instant to the next midnight: the day's energy is its length in
    // hours.
    const qint64 fromMs = QDateTime(day, QTime(localHours.first(), 0), zone).toMSecsSinceEpoch();
    const qint64 toMs = QDateTime(day.addDays(1), QTime(0, 0), zone).toMSecsSinceEpoch();
    // Holds the row against Qt's own zone data before any figure is computed: 23 hours must be
    // 82,800,000 ms. A failure here points to the table or the zone data, not to energyFigures.
    QCOMPARE(toMs - fromMs, localHours.size() * qint64(3'600'000));
    // An hour of margin on both sides puts the day's edges between the two readings, so the
    // counter has to be worked out at them.
    const MeterCounters counters{"M01", steadyCounter(fromMs - 3'600'000, toMs + 3'600'000, 1), {}};

    const QList<EnergyFigure> hours = energyFigures(counters, {}, siteIn(zone), day, day, EnergyStep::Hour);
    QCOMPARE(hours.size(), localHours.size());
    for (qsizetype i = 0; i < hours.size(); ++i) {
        const EnergyFigure &hour = hours.at(i);
        // A repeated hour has the same local hour twice, so the length of each is checked as well,
        // in elapsed time.
        QCOMPARE(hour.start.time().hour(), localHours.at(i));
        QCOMPARE(hour.start.date(), day);
        QCOMPARE(hour.start.msecsTo(hour.end), qint64(3'600'000));
        QVERIFY(hour.kwh && near(*hour.kwh, 1));
        QCOMPARE(hour.state, EnergyState::Complete);
    }
    QCOMPARE(hours.first().start.toMSecsSinceEpoch(), fromMs);
    QCOMPARE(hours.last().end.toMSecsSinceEpoch(), toMs);

    Tariff tariff;
    // Minutes since midnight, 1380 to 420. A span whose start is later than its end runs over
    // midnight, so on one day it covers both the early morning and the last hour.
    tariff.base.spans.at(int(TariffPeriod::Valley)) = {TimeOfDaySpan{23 * 60, 7 * 60}};
    const QList<EnergyFigure> days =
        energyFigures(counters, {}, siteIn(zone, tariff), day, day, EnergyStep::Day);
    QCOMPARE(days.size(), 1);
    const EnergyFigure &whole = days.first();
    QVERIFY(whole.kwh && near(*whole.kwh, double(localHours.size())));
    QCOMPARE(whole.start.toMSecsSinceEpoch(), fromMs);
    QCOMPARE(whole.end.toMSecsSinceEpoch(), toMs);
    // The valley is of local times: an hour the clocks skip is in none, one they repeat is in it
    // twice.
    QVERIFY2(near(*whole.periodKwh.at(int(TariffPeriod::Valley)), valleyKwh),
             qPrintable(QString::number(*whole.periodKwh.at(int(TariffPeriod::Valley)))));
    // Time outside any span is flat. Each row comes to 16 hours, 23 - 7, 24 - 8 or 25 - 9, because
    // the changes of the clocks all fall inside the valley.
    QVERIFY(near(*whole.periodKwh.at(int(TariffPeriod::Flat)), double(localHours.size()) - valleyKwh));
}

// Checks that a month figure is clipped to the range asked for, and that a whole year comes out
// right month by month.
void TestEnergyPeriods::shouldCutMonthsAtLocalCalendarMonthsWithinTheRange()
{
    // 1 kW over Berlin's March and April 2027, asked from the 15th of March to the 10th of April:
    // a month figure runs from the range's first day to the month's end and from the next month's
    // start to the range's last day; March loses an hour to summer time.
    const QTimeZone zone = zoneNamed("Europe/Berlin");
    // The readings cover both months in full, so it is the range, not a lack of readings, that
    // shortens the two figures.
    const qint64 fromMs = QDateTime(QDate(2027, 3, 1), QTime(0, 0), zone).toMSecsSinceEpoch();
    const qint64 toMs = QDateTime(QDate(2027, 5, 1), QTime(0, 0), zone).toMSecsSinceEpoch();
    const MeterCounters counters{"M01", steadyCounter(fromMs, toMs, 1), {}};
    const QList<EnergyFigure> months =
        energyFigures(counters, {}, siteIn(zone), QDate(2027, 3, 15), QDate(2027, 4, 10), EnergyStep::Month);
    QCOMPARE(months.size(), 2);
    QCOMPARE(months.at(0).start, QDateTime(QDate(2027, 3, 15), QTime(0, 0), zone));
    QCOMPARE(months.at(0).end, QDateTime(QDate(2027, 4, 1), QTime(0, 0), zone));
    // The 15th to the 31st are 17 days, less the hour skipped on the 28th: 407 kWh at 1 kW.
    QVERIFY(near(*months.at(0).kwh, 17 * 24 - 1));
    QCOMPARE(months.at(1).start, QDateTime(QDate(2027, 4, 1), QTime(0, 0), zone));
    // The 10th of April is included, so the figure ends at the midnight that begins the 11th.
    QCOMPARE(months.at(1).end, QDateTime(QDate(2027, 4, 11), QTime(0, 0), zone));
    QVERIFY(near(*months.at(1).kwh, 10 * 24));

    // The whole year at month step: twelve figures, the two changes of the clocks inside them.
    const MeterCounters year{
        "M01",
        steadyCounter(QDateTime(QDate(2027, 1, 1), QTime(0, 0), zone).toMSecsSinceEpoch(),
                      QDateTime(QDate(2028, 1, 1), QTime(0, 0), zone).toMSecsSinceEpoch(), 1),
        {}};
    const QList<EnergyFigure> all =
        energyFigures(year, {}, siteIn(zone), QDate(2027, 1, 1), QDate(2027, 12, 31), EnergyStep::Month);
    QCOMPARE(all.size(), 12);
    for (int month = 1; month <= 12; ++month) {
        // March has 31 * 24 - 1 = 743 hours and October 31 * 24 + 1 = 745; the other months are
        // whole days.
        const int hours = QDate(2027, month, 1).daysInMonth() * 24 + (month == 3 ? -1 : month == 10 ? 1 : 0);
        QVERIFY2(near(*all.at(month - 1).kwh, hours), qPrintable(QString::number(month)));
    }
    // The hour lost in March and the one gained in October cancel out, and 2027 is no leap year:
    // 8760.
    QVERIFY(near(*energyTotal(all).kwh, 365 * 24));
}

// Rows in which at least one day has no reading before its start or after its end. The counter is
// never carried on past its readings, even where its rate is plain.
void TestEnergyPeriods::shouldLeaveAPeriodWithoutAReadingOnEitherSideWithoutAValue_data()
{
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<QList<std::optional<double>>>("dayKwh"); // 2027-01-05 and 2027-01-06
    // Two entries or none; an empty list means that no hour of the day is known.
    QTest::addColumn<QList<int>>("knownHours");               // of 2027-01-05: the first and the last known
    using Kwh = std::optional<double>;

    // Nothing is known before 10:00, so the first day has no figure although 14 of its hours do.
    // The second day has a reading at both ends.
    QTest::newRow("the first reading in the middle of the first day")
        << QList<Reading>{{"10:00", 1000}, {"2027-01-06 00:00", 1014}, {"2027-01-07 00:00", 1038}}
        << QList<Kwh>{std::nullopt, 38 - 14} << QList<int>{10, 23};
    // The midnight value comes from the step across it: 12 hours after 988 at 1 kW is 1000. The
    // first day is complete; the second ends 18 hours after the last reading and has no figure.
    QTest::newRow("the last reading in the middle of the last day")
        << QList<Reading>{{"2027-01-04 12:00", 988}, {"12:30", 1012.5}, {"2027-01-06 06:00", 1030}}
        << QList<Kwh>{24, std::nullopt} << QList<int>{0, 23};
    QTest::newRow("readings only after the range")
        << QList<Reading>{{"2027-01-08 00:00", 1000}, {"2027-01-09 00:00", 1024}}
        << QList<Kwh>{std::nullopt, std::nullopt} << QList<int>{};
    // The last reading is one minute short of the range, and even that minute is not filled in.
    QTest::newRow("readings only before the range")
        << QList<Reading>{{"2027-01-03 00:00", 1000}, {"2027-01-04 23:59", 1024}}
        << QList<Kwh>{std::nullopt, std::nullopt} << QList<int>{};
    // A single reading spans no time, so even the hour that begins at it stays without a figure.
    QTest::newRow("one reading only")
        << QList<Reading>{{"12:00", 1000}} << QList<Kwh>{std::nullopt, std::nullopt} << QList<int>{};
    QTest::newRow("no reading at all")
        << QList<Reading>{} << QList<Kwh>{std::nullopt, std::nullopt} << QList<int>{};
}

// Checks that a missing period is empty throughout, in its energy, its split by tariff and its
// cost, and how that carries over to the hours and the total.
void TestEnergyPeriods::shouldLeaveAPeriodWithoutAReadingOnEitherSideWithoutAValue()
{
    QFETCH(QList<Reading>, readings);
    QFETCH(QList<std::optional<double>>, dayKwh);
    QFETCH(QList<int>, knownHours);
    const QTimeZone zone = zoneNamed("Asia/Shanghai");
    Tariff tariff;
    tariff.base.prices = {1.2, 0.7, 0.3};
    const MeterCounters counters{"M01", counter(zone, kDay, readings), {}};
    // Runs everything without and with a tariff: a price must not turn a missing figure into a
    // cost, and a known figure has a cost only if there is a tariff.
    for (const std::optional<Tariff> &withTariff : {std::optional<Tariff>(), std::optional<Tariff>(tariff)}) {
        const SiteEnergy site = siteIn(zone, withTariff);
        const QList<EnergyFigure> days =
            energyFigures(counters, {}, site, kDay, kDay.addDays(1), EnergyStep::Day);
        QCOMPARE(days.size(), 2);
        for (qsizetype i = 0; i < days.size(); ++i) {
            const EnergyFigure &day = days.at(i);
            if (!dayKwh.at(i)) {
                // No value, not 0: nor any period's, nor a cost.
                QVERIFY(!day.kwh);
                QCOMPARE(day.state, EnergyState::Missing);
                QVERIFY(!day.cost);
                for (const std::optional<double> &period : day.periodKwh) {
                    QVERIFY(!period);
                }
            } else {
                QVERIFY(day.kwh && near(*day.kwh, *dayKwh.at(i)));
                QCOMPARE(day.state, EnergyState::Complete);
                QCOMPARE(day.cost.has_value(), withTariff.has_value());
            }
        }
        const QList<EnergyFigure> hours = energyFigures(counters, {}, site, kDay, kDay, EnergyStep::Hour);
        QCOMPARE(hours.size(), 24);
        for (int hour = 0; hour < 24; ++hour) {
            // The list is tested for being empty first, since first() and last() need an entry.
            const bool known =
                !knownHours.isEmpty() && hour >= knownHours.first() && hour <= knownHours.last();
            QCOMPARE(hours.at(hour).kwh.has_value(), known);
            // Compared both ways: an hour without a figure must be Missing, and one with a figure
            // must not be.
            QCOMPARE(hours.at(hour).state == EnergyState::Missing, !known);
        }
        const EnergyTotal total = energyTotal(days);
        // Every row has at least one missing day, and one is enough to make the total Missing.
        QCOMPARE(total.state, EnergyState::Missing);
        // The total still has a value as soon as one day is known, so its state has to be read
        // along with it.
        QCOMPARE(total.kwh.has_value(), dayKwh.at(0).has_value() || dayKwh.at(1).has_value());
    }
}

// Names match exactly: a capital, a leading space and a plural are refused, not tidied up.
void TestEnergyPeriods::shouldTellTheStepsByTheirNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<EnergyStep>>("step");
    QTest::newRow("hour") << "hour" << std::optional<EnergyStep>(EnergyStep::Hour);
    QTest::newRow("day") << "day" << std::optional<EnergyStep>(EnergyStep::Day);
    QTest::newRow("month") << "month" << std::optional<EnergyStep>(EnergyStep::Month);
    QTest::newRow("empty") << "" << std::optional<EnergyStep>();
    QTest::newRow("a capital") << "Day" << std::optional<EnergyStep>();
    QTest::newRow("a space before it") << " day" << std::optional<EnergyStep>();
    QTest::newRow("a week") << "week" << std::optional<EnergyStep>();
    QTest::newRow("plural") << "days" << std::optional<EnergyStep>();
    QTest::newRow("a very long text") << QString(5000, QChar('x')) << std::optional<EnergyStep>();
}

// Takes a known name there and back, through parseEnergyStep and energyStepName, and checks the
// reason given for any other text.
void TestEnergyPeriods::shouldTellTheStepsByTheirNames()
{
    QFETCH(QString, text);
    QFETCH(std::optional<EnergyStep>, step);
    const Result<EnergyStep> parsed = parseEnergyStep(text);
    QCOMPARE(parsed.ok(), step.has_value());
    if (step) {
        QCOMPARE(*parsed, *step);
        QCOMPARE(energyStepName(*step), text);
        // Only a refused text has a reason to look at.
        return;
    }
    // The reason names the three steps and shows no more of a long text than a line holds.
    QVERIFY(parsed.error().contains("hour, day or month"));
    // The row of 5000 characters is the one this bounds: the reason must cut the text short, yet
    // show its beginning so that the reader knows what was refused.
    QVERIFY(parsed.error().size() < 120);
    QVERIFY(parsed.error().contains(text.left(10)));
}

// A main of its own: this file builds into a separate test program, which needs no GUI.
QTEST_GUILESS_MAIN(TestEnergyPeriods)
#include "tst_energy_periods.moc"
