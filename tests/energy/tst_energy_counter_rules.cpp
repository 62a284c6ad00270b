// How a meter's counter becomes consumption when it does not simply count on: a step back, a
// restart nobody configured, a configured replacement, a spike, a gap in the readings. Each row is a
// day's log of one counter in Shanghai with the hours it decides and the day's figure worked out by
// hand.
#include "CounterFixture.h"

#include <QTest>

#include <limits>

using namespace quorvane;
using namespace energytest;

namespace {

// Each row's short times fall on this day, and the figures are asked for it too, so "10:30" lands
// in hour 10. It has 24 hours in Shanghai, which lets an hour's place in the result serve as its
// local hour.
const QDate kDay(2027, 1, 5);

// What one hour of the day must show. The defaults keep rows short: {10, 1} asks for 1 kWh and a
// Complete state, and only an hour that differs names its state.
struct HourWant
{
    // Used as the index into the 24 hour figures, so it has to stay within 0 to 23.
    int hour = 0;
    std::optional<double> kwh; // none: missing
    EnergyState state = EnergyState::Complete;
};

} // namespace

// The columns travel through QMetaType, and the macro has to stand outside any namespace, hence
// below the unnamed one.
Q_DECLARE_METATYPE(HourWant)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(EnergyMeterRules)

class TestEnergyCounterRules : public QObject
{
    Q_OBJECT

private slots:
    // QTest finds this table by the test's name with "_data" added, so the two are renamed
    // together.
    void shouldTakeConsumptionFromACounterThatDoesNotSimplyCountOn_data();
    void shouldTakeConsumptionFromACounterThatDoesNotSimplyCountOn();
};

// Fills the table. A row streams its values in the order of the columns and with their exact
// types, which is why a day's figure is written std::optional<double>(24): a bare 24 would be an
// int and not fit the column.
void TestEnergyCounterRules::shouldTakeConsumptionFromACounterThatDoesNotSimplyCountOn_data()
{
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<EnergyMeterRules>("rules");
    QTest::addColumn<QList<HourWant>>("hours"); // hours not named here are not looked at
    // An empty value asks that the day has no figure at all, which is not the same as 0.
    QTest::addColumn<std::optional<double>>("dayKwh");
    QTest::addColumn<EnergyState>("dayState");
    // The same zone as in the test below: the replacement's instants are worked out here and the
    // readings' there, and another zone would shift one against the other.
    const QTimeZone zone("Asia/Shanghai");
    using S = EnergyState;
    // No replacement is configured here. The rows also place its limit on power: 60 kWh in half an
    // hour, 120 kW, is taken, and 20,000 kW is refused.
    const EnergyMeterRules defaults;

    // 1 kW all day; what happens between 10:00 and 11:00 is each row's.
    QTest::newRow("a counter counting on")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"11:00", 1011}, {"24:00", 1024}} << defaults
        << QList<HourWant>{{9, 1}, {10, 1}, {11, 1}} << std::optional<double>(24) << S::Complete;
    // 1009.4 lies 0.6 below 1010. Hour 10 is 1011 - 1010 = 1; counting on from the low reading
    // would make it 1.6. So small a step back leaves the state Complete.
    QTest::newRow("a step back of a bad reading is skipped")
        << QList<Reading>{{"00:00", 1000},
                          {"10:00", 1010},
                          {"10:30", 1009.4},
                          {"11:00", 1011},
                          {"24:00", 1024}}
        << defaults << QList<HourWant>{{10, 1}} << std::optional<double>(24) << S::Complete;
    // The edge of the rule: 1010 - 1009 is exactly 1 and still leaves no mark on the state.
    QTest::newRow("a step back of exactly 1 kWh is still a bad reading")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"10:30", 1009}, {"11:00", 1011}, {"24:00", 1024}}
        << defaults << QList<HourWant>{{10, 1}} << std::optional<double>(24) << S::Complete;
    // The drop to 0 is left out and hour 10 is still 1011 - 1010 = 1, but the hour is marked, and
    // the day with it, though the day's 24 kWh are unchanged.
    QTest::newRow("a larger drop that the next readings do not hold is a glitch")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"10:30", 0}, {"11:00", 1011}, {"24:00", 1024}}
        << defaults << QList<HourWant>{{9, 1}, {10, 1, S::Glitch}, {11, 1}} << std::optional<double>(24)
        << S::Glitch;
    // 5 and 5.5 agree with each other, but the third reading is back at 1011. Both are dropped and
    // hour 10 is again 1011 - 1010.
    QTest::newRow("two readings at a lower level are not yet a restart")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"10:20", 5},
                          {"10:40", 5.5},  {"11:00", 1011}, {"24:00", 1024}}
        << defaults << QList<HourWant>{{10, 1, S::Glitch}, {11, 1}} << std::optional<double>(24) << S::Glitch;
    // The counter was set back to 5 at 10:20 and counts on from there: the 20 minutes before it
    // are unknown and left out.
    QTest::newRow("a larger drop held by two more readings is a restart")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"10:20", 5},
                          {"10:40", 5.5},  {"11:00", 6},    {"24:00", 19}}
        << defaults << QList<HourWant>{{9, 1}, {10, 1, S::Glitch}, {11, 1}, {23, 1}}
        << std::optional<double>(24) << S::Glitch;
    // 3 and 4 are only two readings at the new level, with no third to confirm it. The last one
    // that counts is 1010 at 10:00, so every hour from 10 on lacks a reading at its end and the
    // day has no figure.
    QTest::newRow("a restart at the day's last readings is not yet known")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"23:00", 3}, {"24:00", 4}} << defaults
        << QList<HourWant>{{9, 1}, {10, std::nullopt, S::Missing}, {23, std::nullopt, S::Missing}}
        << std::optional<double>() << S::Missing;

    // 10,000 kWh in half an hour is 20,000 kW: no meter of such a line measures that.
    QTest::newRow("a spike up and back is refused as a glitch")
        << QList<Reading>{{"00:00", 1000},
                          {"10:00", 1010},
                          {"10:30", 11010},
                          {"11:00", 1011},
                          {"24:00", 1024}}
        << defaults << QList<HourWant>{{9, 1}, {10, 1, S::Glitch}, {11, 1}} << std::optional<double>(24)
        << S::Glitch;
    // Two bad readings in a row, neither bearing out the other: 1011 continues from 1010, so the
    // hour is 1 kWh.
    QTest::newRow("a zero reading and a spike after it")
        << QList<Reading>{{"00:00", 1000},  {"10:00", 1010}, {"10:20", 0},
                          {"10:40", 99999}, {"11:00", 1011}, {"24:00", 1024}}
        << defaults << QList<HourWant>{{10, 1, S::Glitch}, {11, 1}} << std::optional<double>(24) << S::Glitch;
    // NaN compares false with every number, so a check made of plain comparisons could let it
    // through, and one such value would spoil every sum it enters. Both readings are to be left
    // out.
    QTest::newRow("a reading that is no number is a glitch")
        << QList<Reading>{{"00:00", 1000},
                          {"10:00", 1010},
                          {"10:20", std::numeric_limits<double>::quiet_NaN()},
                          {"10:40", std::numeric_limits<double>::infinity()},
                          {"11:00", 1011},
                          {"24:00", 1024}}
        << defaults << QList<HourWant>{{9, 1}, {10, 1, S::Glitch}, {11, 1}} << std::optional<double>(24)
        << S::Glitch;
    // A limit low enough to be tested with ordinary figures: at 100 kW a counter may rise by 50
    // kWh in half an hour.
    EnergyMeterRules small;
    small.maxKw = 100;
    // 1070 - 1010 = 60 kWh in half an hour is 120 kW, over the limit. The reading is dropped and
    // the hour is 1011 - 1010.
    QTest::newRow("a step faster than max_kw is refused")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"10:30", 1070}, {"11:00", 1011}, {"24:00", 1024}}
        << small << QList<HourWant>{{10, 1, S::Glitch}} << std::optional<double>(24) << S::Glitch;
    // 50 kWh in half an hour is exactly 100 kW, so the limit itself is still allowed. Hour 10 is
    // 1061 - 1010 = 51 and the day 1074 - 1000 = 74.
    QTest::newRow("a step just within max_kw is taken")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"10:30", 1060}, {"11:00", 1061}, {"24:00", 1074}}
        << small << QList<HourWant>{{10, 51}} << std::optional<double>(74) << S::Complete;
    // The 120 kW refused under the smaller limit, here with a counter that goes on from 1070: hour
    // 10 is 1071 - 1010 = 61.
    QTest::newRow("the same step under the default is taken")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"10:30", 1070}, {"11:00", 1071}, {"24:00", 1084}}
        << defaults << QList<HourWant>{{10, 61}} << std::optional<double>(84) << S::Complete;
    // 50000, 50000.5 and 50001 are three readings that agree, so the new level holds. The 48,990
    // kWh of the jump are not counted: the day is 10 up to 10:00, 1 from 10:20 to 11:00 and 13
    // after that.
    QTest::newRow("a jump that stays is a restart at the new level")
        << QList<Reading>{{"00:00", 1000},    {"10:00", 1010},  {"10:20", 50000},
                          {"10:40", 50000.5}, {"11:00", 50001}, {"24:00", 50014}}
        << defaults << QList<HourWant>{{10, 1, S::Glitch}, {12, 1}} << std::optional<double>(24) << S::Glitch;

    // A pause of the line from 09:30 to 12:30 at 2 kW: the 6 kWh go to the hours it spans by time.
    QTest::newRow("a gap spread by time and estimated")
        << QList<Reading>{{"00:00", 1000}, {"09:30", 1009.5}, {"12:30", 1015.5, false}, {"24:00", 1027}}
        << defaults << QList<HourWant>{{8, 1},
                                       {9, 0.5 + 1, S::Estimated},
                                       {10, 2, S::Estimated},
                                       {11, 2, S::Estimated},
                                       {12, 1 + 0.5, S::Estimated},
                                       {13, 1}}
        << std::optional<double>(27) << S::Estimated;
    // The reading at 10:15 is not steady, so the time since 10:00 is measured: exactly 15 minutes
    // are still allowed. The 45 minutes that follow do not count as a gap, because the 11:00
    // reading is steady.
    QTest::newRow("a quarter of an hour without readings is no gap")
        << QList<Reading>{{"00:00", 1000},
                          {"10:00", 1010},
                          {"10:15", 1010.25, false},
                          {"11:00", 1011},
                          {"24:00", 1024}}
        << defaults << QList<HourWant>{{10, 1}} << std::optional<double>(24) << S::Complete;
    // 15 minutes and 1 second is over the limit. The energy stays the same, only the state of the
    // hour and of the day changes.
    QTest::newRow("a second more is") << QList<Reading>{{"00:00", 1000},
                                                        {"10:00", 1010},
                                                        {"10:15:01", 1010.25, false},
                                                        {"11:00", 1011},
                                                        {"24:00", 1024}}
                                      << defaults << QList<HourWant>{{9, 1}, {10, 1, S::Estimated}, {11, 1}}
                                      << std::optional<double>(24) << S::Estimated;
    // 30000 is refused, which leaves one step from 1009 at 09:00 to 1012 at 12:00: 3 kWh spread
    // over three hours. All three are estimated, but hour 10 held the bad reading, and Glitch
    // outranks Estimated.
    QTest::newRow("a gap and a glitch: the glitch shows")
        << QList<Reading>{{"00:00", 1000},
                          {"09:00", 1009},
                          {"10:30", 30000, false},
                          {"12:00", 1012, false},
                          {"24:00", 1024}}
        << defaults << QList<HourWant>{{9, 1, S::Estimated}, {10, 1, S::Glitch}, {11, 1, S::Estimated}}
        << std::optional<double>(24) << S::Glitch;

    // The meter changed at 10:30: the old one ended at 1010.4, the new one began at 0.1 and read 0.6
    // at 11:00. Across it: 0.4 on the old counter and 0.5 on the new.
    EnergyMeterRules replaced;
    replaced.replacement = MeterReplacement{localMs(zone, kDay, "10:30"), 1010.4, 0.1};
    // The day is 10 kWh before 10:00, 0.9 across the change and 13.6 - 0.6 = 13 after it, 23.9 in
    // all.
    const QList<Reading> replacement{{"00:00", 1000}, {"10:00", 1010}, {"11:00", 0.6}, {"24:00", 13.6}};
    // Nobody read the old counter between 10:00 and its end at 10:30: that half hour is a gap.
    QTest::newRow("a replacement joins the two counters")
        << replacement << replaced << QList<HourWant>{{9, 1}, {10, 0.9, S::Estimated}, {11, 1}}
        << std::optional<double>(23.9) << S::Estimated;
    // Without the rule, 0.6 is a large drop and 13.6 the only reading after it, too few for a
    // restart, so nothing is known from 10:00 on.
    QTest::newRow("the same readings without the replacement configured")
        << replacement << defaults << QList<HourWant>{{9, 1}, {10, std::nullopt, S::Missing}}
        << std::optional<double>() << S::Missing;
    // The old counter is read a second before the change, so no gap is left and the state is
    // Complete. The reading at exactly 10:30 already belongs to the new counter.
    QTest::newRow("a reading of the old counter just before it")
        << QList<Reading>{{"00:00", 1000},
                          {"10:00", 1010},
                          {"10:29:59", 1010.4},
                          {"10:30", 0.1},
                          {"24:00", 13.6}}
        << replaced << QList<HourWant>{{10, 0.9}} << std::optional<double>(23.9) << S::Complete;
    // A copy, so that moving the instant leaves the rows above with their own. The counter values
    // 1010.4 and 0.1 stay set and must have no effect.
    EnergyMeterRules replacedLater = replaced;
    replacedLater.replacement->atMs = localMs(zone, kDay.addDays(3), "10:30");
    QTest::newRow("a replacement after the readings joins nothing")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"11:00", 1011}, {"24:00", 1024}} << replacedLater
        << QList<HourWant>{{10, 1}} << std::optional<double>(24) << S::Complete;
    // Here the readings all come from the counter after the change, and the first of them, 1000,
    // must not be measured against the new counter's start of 0.1.
    EnergyMeterRules replacedBefore = replaced;
    replacedBefore.replacement->atMs = localMs(zone, kDay.addDays(-3), "10:30");
    QTest::newRow("a replacement before the readings joins nothing")
        << QList<Reading>{{"00:00", 1000}, {"10:00", 1010}, {"11:00", 1011}, {"24:00", 1024}}
        << replacedBefore << QList<HourWant>{{10, 1}} << std::optional<double>(24) << S::Complete;
}

// Runs a row's readings through energyFigures twice, by hour and by day, with no tariff. The hours
// are held against the row, the day against the row and against the hours, so the two steps cannot
// drift apart.
void TestEnergyCounterRules::shouldTakeConsumptionFromACounterThatDoesNotSimplyCountOn()
{
    QFETCH(QList<Reading>, readings);
    QFETCH(EnergyMeterRules, rules);
    QFETCH(QList<HourWant>, hours);
    QFETCH(std::optional<double>, dayKwh);
    QFETCH(EnergyState, dayState);
    const QTimeZone zone("Asia/Shanghai");
    const MeterCounters counters{"M01", counter(zone, kDay, readings), {}};

    // The last day is included, so the same date twice asks for one whole day.
    const QList<EnergyFigure> figures =
        energyFigures(counters, rules, siteIn(zone), kDay, kDay, EnergyStep::Hour);
    // Checked before the loop, which indexes the list; a failed QCOMPARE leaves the function.
    QCOMPARE(figures.size(), 24);
    for (const HourWant &want : hours) {
        const EnergyFigure &hour = figures.at(want.hour);
        const QString where = QString("hour %1: ").arg(want.hour);
        QVERIFY2(hour.state == want.state,
                 qPrintable(where + energyStateName(hour.state) + ", not " + energyStateName(want.state)));
        // Has to come before the values are compared, since reading an empty optional is
        // undefined.
        QVERIFY2(hour.kwh.has_value() == want.kwh.has_value(), qPrintable(where + "a value where none is"));
        if (want.kwh) {
            QVERIFY2(near(*hour.kwh, *want.kwh),
                     qPrintable(where + QString("%1 kWh, not %2").arg(*hour.kwh).arg(*want.kwh)));
        }
    }

    // The day is the sum of its hours, missing if one of them is, else the worst of their states.
    const QList<EnergyFigure> days =
        energyFigures(counters, rules, siteIn(zone), kDay, kDay, EnergyStep::Day);
    QCOMPARE(days.size(), 1);
    const EnergyFigure &day = days.first();
    QVERIFY2(day.state == dayState, qPrintable(energyStateName(day.state)));
    QCOMPARE(day.kwh.has_value(), dayKwh.has_value());
    // A day with a figure has one for each of its hours, so the loop may read them all. For a
    // missing day some hours are empty and the sum would read nothing.
    if (dayKwh) {
        QVERIFY2(near(*day.kwh, *dayKwh), qPrintable(QString("the day: %1 kWh").arg(*day.kwh)));
        double sum = 0;
        // std::max goes by the order of the enumerators: Complete has to be the lowest and Glitch
        // above Estimated.
        EnergyState worst = EnergyState::Complete;
        for (const EnergyFigure &hour : figures) {
            sum += *hour.kwh;
            worst = std::max(worst, hour.state);
        }
        // Compared with near, as hours cut out of a longer step are rounded and their sum need not
        // match to the last bit.
        QVERIFY(near(sum, *day.kwh));
        QCOMPARE(worst, day.state);
    }
}

// Runs without a GUI application. The .moc file included after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEnergyCounterRules)
#include "tst_energy_counter_rules.moc"
