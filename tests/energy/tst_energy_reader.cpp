// The energy of meters read from real stores on both engines: through the summary per hour and
// minute the same figures as from every reading, a counter in Wh given in kWh, and the main
// window's meters from table data in a store that never took their readings.
#include "EnergyCounters.h"
#include "EnergyReader.h"
#include "StationConfig.h"
#include "StoreTestSupport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kHourMs = 3600 * kSecondMs;
const QString kStation = u"plant"_s;
const QDate kDay(2027, 1, 10);

// A site meter reading its own tariff registers, a Modbus counter in Wh and one of water, in a
// zone with no daylight saving.
const QByteArray kSiteFile = "[station]\nname=plant\ntimezone=Asia/Shanghai\n\n"
                             "[meter.M01]\naddress=000000000011\nread=energy,energy_t1\n\n"
                             "[modbus.P1]\nslave=4\npoint.energy=holding 100 uint32 Wh\n\n"
                             "[modbus.W1]\nslave=6\npoint.energy=holding 100 uint32 m³\n";

Site site()
{
    const Result<StationConfig> config = parseStationConfig(u"site.conf"_s, kSiteFile);
    if (!config)
        qFatal("%s", qPrintable(config.error()));
    return config->site;
}

qint64 localMs(const QDate &day, const QTime &time)
{
    return QDateTime(day, time, QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch();
}

// What one counter of the test does: read every step seconds from the evening before the day to
// the morning after, rising at kw, with what the row of the table changes in it.
struct CounterCase
{
    int stepSeconds = 30;
    double kw = 2;
    QTime gapFrom; // no readings from here ...
    QTime gapTo;   // ... to here, on the day
    QTime odd;     // one reading at this time of the day is off by oddKwh
    double oddKwh = 0;
};

QList<Reading> readingsOf(const QString &point, const CounterCase &c, double scale = 1)
{
    QList<Reading> readings;
    const qint64 from = localMs(kDay.addDays(-1), QTime(22, 0));
    const qint64 to = localMs(kDay.addDays(1), QTime(2, 0));
    const qint64 gapFrom = c.gapFrom.isValid() ? localMs(kDay, c.gapFrom) : 0;
    const qint64 gapTo = c.gapTo.isValid() ? localMs(kDay, c.gapTo) : 0;
    const qint64 odd = c.odd.isValid() ? localMs(kDay, c.odd) : 0;
    for (qint64 at = from; at <= to; at += c.stepSeconds * kSecondMs) {
        if (at >= gapFrom && at < gapTo)
            continue;
        double kwh = 1000 + c.kw * double(at - from) / double(kHourMs);
        if (at == odd)
            kwh += c.oddKwh;
        readings.append(Reading{point, at, kwh * scale});
    }
    return readings;
}

} // namespace

Q_DECLARE_METATYPE(CounterCase)

namespace {

// Figures as the checks compare them: the energy to a millionth of a kWh, and the state.
QStringList shown(const QList<EnergyFigure> &figures)
{
    QStringList texts;
    for (const EnergyFigure &figure : figures) {
        texts << u"%1 %2 %3 %4 t1=%5"_s.arg(
            figure.meter, figure.start.toString(u"yyyy-MM-dd HH:mm"_s),
            figure.kwh ? QString::number(*figure.kwh, 'f', 6) : u"-"_s, energyStateName(figure.state),
            figure.registerKwh[0] ? QString::number(*figure.registerKwh[0], 'f', 6) : u"-"_s);
    }
    return texts;
}

} // namespace

class EnergyReaderTest : public test::EngineSuite
{
    Q_OBJECT

public:
    EnergyReaderTest()
        : EngineSuite(u"energy_reader"_s)
    {}

protected:
    void prepare() override { openStore(); }

private:
    bool store(const QList<Reading> &readings)
    {
        QList<StationReading> batch;
        for (const Reading &reading : readings) {
            batch.append(StationReading{kStation, reading});
            if (batch.size() == 5000 || &reading == &readings.last()) {
                const Result<qsizetype> stored = m_store->appendReadings(batch);
                if (!stored) {
                    qWarning() << stored.error();
                    return false;
                }
                batch.clear();
            }
        }
        return true;
    }

    // The figures of a meter as readEnergy gives them, and as every reading gives them.
    std::pair<QList<EnergyFigure>, QList<EnergyFigure>> bothWays(const Site &where, const QString &meter,
                                                                 EnergyStep step)
    {
        const auto read = readEnergy(*m_store, where, EnergyQuery{kStation, {meter}, kDay, kDay, step});
        CounterQuery query{kStation, meter, localMs(kDay, QTime(0, 0)), localMs(kDay.addDays(1), QTime(0, 0)),
                           CounterSource::Scan};
        const auto scanned = readCounters(*m_store, where, query);
        if (!read || !scanned) {
            qWarning() << read.error() << scanned.error();
            return {};
        }
        return {*read,
                energyFigures(*scanned, where.energy.meters.value(meter), where.energy, kDay, kDay, step)};
    }

private slots:
    void shouldGiveFromTheSummaryWhatEveryReadingGives_data()
    {
        QTest::addColumn<CounterCase>("counter");
        QTest::addColumn<QString>("dayKwh");
        QTest::addColumn<QString>("dayState");

        QTest::newRow("a steady counter") << CounterCase{} << u"48.000000"_s << u"complete"_s;
        QTest::newRow("read every 10 s")
            << CounterCase{10, 2, {}, {}, {}, 0} << u"48.000000"_s << u"complete"_s;
        // The spike's minute is read reading by reading; the spike is refused, the hour a glitch.
        QTest::newRow("a spike inside an hour")
            << CounterCase{30, 2, {}, {}, QTime(10, 15), 5000} << u"48.000000"_s << u"glitch"_s;
        QTest::newRow("a reading a little back")
            << CounterCase{30, 2, {}, {}, QTime(14, 20, 30), -0.5} << u"48.000000"_s << u"complete"_s;
        QTest::newRow("a gap over hours")
            << CounterCase{30, 2, QTime(3, 10), QTime(6, 40), {}, 0} << u"48.000000"_s << u"estimated"_s;
        // Inside one hour: the hour holds too few readings to be taken whole.
        QTest::newRow("a gap inside an hour")
            << CounterCase{10, 2, QTime(8, 5), QTime(8, 30), {}, 0} << u"48.000000"_s << u"estimated"_s;
    }

    void shouldGiveFromTheSummaryWhatEveryReadingGives()
    {
        QFETCH(CounterCase, counter);
        QFETCH(QString, dayKwh);
        QFETCH(QString, dayState);

        QVERIFY(store(readingsOf(u"M01.energy"_s, counter)));
        CounterCase t1 = counter;
        t1.kw = 1.5;
        QVERIFY(store(readingsOf(u"M01.energy_t1"_s, t1)));
        const Site where = site();

        for (const EnergyStep step : {EnergyStep::Hour, EnergyStep::Day}) {
            const auto [summary, scan] = bothWays(where, u"M01"_s, step);
            QCOMPARE(summary.size(), step == EnergyStep::Hour ? 24 : 1);
            QCOMPARE(shown(summary), shown(scan));
        }
        const auto [day, unused] = bothWays(where, u"M01"_s, EnergyStep::Day);
        QCOMPARE(QString::number(day.first().kwh.value_or(-1), 'f', 6), dayKwh);
        QCOMPARE(energyStateName(day.first().state), dayState);
        QCOMPARE(QString::number(day.first().registerKwh[0].value_or(-1), 'f', 6), u"36.000000"_s);

        // The summary stood for the readings: far fewer of them were handed on.
        CounterQuery query{kStation, u"M01"_s, localMs(kDay, QTime(0, 0)),
                           localMs(kDay.addDays(1), QTime(0, 0)), CounterSource::Summary};
        const auto fromSummary = readCounters(*m_store, where, query);
        query.source = CounterSource::Scan;
        const auto scanned = readCounters(*m_store, where, query);
        QVERIFY_OK(fromSummary);
        QVERIFY_OK(scanned);
        QVERIFY2(fromSummary->total.size() * 4 < scanned->total.size(),
                 qPrintable(u"%1 of %2"_s.arg(fromSummary->total.size()).arg(scanned->total.size())));
    }

    // Readings that reached table reading behind the store's back (another program, a restore)
    // are in no summary yet: the figures are those of every reading all the same, on a store that
    // may bring its summary up to date and on one opened only to read.
    void shouldCountReadingsWrittenBehindTheStoresBack()
    {
        const QList<Reading> readings = readingsOf(u"M01.energy"_s, CounterCase{300, 2, {}, {}, {}, 0});
        // The store makes table reading, its summary and the triggers that mark what others change.
        QVERIFY(store({Reading{u"W1.energy"_s, localMs(kDay.addDays(-5), QTime(12, 0)), 1}}));
        const bool sqlite = m_fixture.engine() == StoreEngine::Sqlite;
        QSqlDatabase raw = m_fixture.raw();
        QVERIFY(raw.transaction());
        QSqlQuery insert(raw);
        QVERIFY(insert.prepare(sqlite
                                   ? u"INSERT INTO reading (station, point, at, value) VALUES (?, ?, ?, ?)"_s
                                   : u"INSERT INTO reading (station, point, at, value) VALUES "
                                     "(?, ?, to_timestamp(?::double precision / 1000), ?)"_s));
        for (const Reading &reading : readings) {
            insert.addBindValue(kStation);
            insert.addBindValue(reading.point);
            insert.addBindValue(reading.atMs);
            insert.addBindValue(reading.value);
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
        QVERIFY(raw.commit());
        const Site where = site();
        const QStringList expected{u"M01 2027-01-10 00:00 48.000000 complete t1=-"_s};

        auto reader = MeasurementStore::create(m_fixture.database(), StoreAccess::Reading);
        QVERIFY_OK(reader);
        QVERIFY_OK((*reader)->open());
        const auto onlyRead = readEnergy(**reader, where, EnergyQuery{kStation, {u"M01"_s}, kDay, kDay});
        QVERIFY_OK(onlyRead);
        QCOMPARE(shown(*onlyRead), expected);
        (*reader)->close();

        const auto [summary, scan] = bothWays(where, u"M01"_s, EnergyStep::Day);
        QCOMPARE(shown(scan), expected);
        QCOMPARE(shown(summary), expected);
    }

    void shouldGiveACounterInWhInKwh()
    {
        QVERIFY(store(readingsOf(u"P1.energy"_s, CounterCase{}, 1000)));
        const auto [summary, scan] = bothWays(site(), u"P1"_s, EnergyStep::Day);
        QCOMPARE(shown(summary), QStringList{u"P1 2027-01-10 00:00 48.000000 complete t1=-"_s});
        QCOMPARE(shown(scan), shown(summary));
    }

    void shouldTakeTheMainWindowsMetersFromTableData()
    {
        // Logged every second around the day's two midnights, nothing in between, and nothing in
        // table reading: a store of a station from before it kept readings.
        QList<MeasurementRow> rows;
        const auto log = [&rows](const QDate &day, int fromHour, int hours) {
            for (int s = 0; s < hours * 3600; ++s) {
                const QDateTime at = QDateTime(day, QTime(fromHour, 0), QTimeZone::utc()).addSecs(s);
                const QDateTime local(at.date(), at.time(), QTimeZone("Asia/Shanghai"));
                const double hoursIn =
                    double(local.toMSecsSinceEpoch() - localMs(kDay, QTime(0, 0))) / kHourMs;
                const double kwh = 500 + 1.5 * hoursIn;
                rows.append(MeasurementRow{at.date(), at.time(), QString::number(kwh, 'f', 2), QString(),
                                           u" 20.5"_s});
            }
        };
        log(kDay.addDays(-1), 23, 1);
        log(kDay, 0, 2);
        log(kDay, 23, 1);
        log(kDay.addDays(1), 0, 1);
        for (qsizetype i = 0; i < rows.size(); i += 3600)
            QVERIFY_OK(m_store->appendWaiting(rows.mid(i, 3600)));

        const Site where = site();
        const auto [summary, scan] = bothWays(where, u"smart_meter"_s, EnergyStep::Day);
        // From the reading at midnight to the one at the next: 1.5 kWh an hour, the hours between
        // estimated.
        QCOMPARE(shown(summary), QStringList{u"smart_meter 2027-01-10 00:00 36.000000 estimated t1=-"_s});
        QCOMPARE(shown(scan), shown(summary));
        const auto [hours, scannedHours] = bothWays(where, u"smart_meter"_s, EnergyStep::Hour);
        QCOMPARE(shown(hours), shown(scannedHours));
        QCOMPARE(shown(hours).first(), u"smart_meter 2027-01-10 00:00 1.500000 complete t1=-"_s);
        QCOMPARE(shown(hours).last(), u"smart_meter 2027-01-10 23:00 1.500000 complete t1=-"_s);

        // Its whole hours came from the summary, two readings each.
        CounterQuery query{kStation, u"smart_meter"_s, localMs(kDay, QTime(0, 0)),
                           localMs(kDay.addDays(1), QTime(0, 0)), CounterSource::Summary};
        const auto counters = readCounters(*m_store, where, query);
        QVERIFY_OK(counters);
        QVERIFY2(counters->total.size() < 10, qPrintable(QString::number(counters->total.size())));
        // The other meter logged nothing: no value, never 0.
        const auto other =
            readEnergy(*m_store, where, EnergyQuery{kStation, {u"digital_meter"_s}, kDay, kDay});
        QVERIFY_OK(other);
        QCOMPARE(shown(*other), QStringList{u"digital_meter 2027-01-10 00:00 - missing t1=-"_s});
    }

    void shouldRefuseAnUnknownMeterAndTooLongARange()
    {
        const Site where = site();
        for (const auto &[query, reason] :
             {std::pair{EnergyQuery{kStation, {u"M99"_s}, kDay, kDay}, u"M99 is no meter of the station"_s},
              std::pair{EnergyQuery{kStation, {}, kDay, kDay.addDays(366), EnergyStep::Hour},
                        u"the range holds 367 days"_s},
              std::pair{EnergyQuery{kStation, {}, kDay, kDay.addDays(-1)}, u"the range from"_s}}) {
            const auto read = readEnergy(*m_store, where, query);
            QVERIFY(!read.ok());
            QVERIFY2(read.error().startsWith(reason), qPrintable(read.error()));
        }
        QCOMPARE(energyMeters(where), (QStringList{u"smart_meter"_s, u"digital_meter"_s, u"M01"_s, u"P1"_s}));
    }
};

QTEST_GUILESS_MAIN(EnergyReaderTest)
#include "tst_energy_reader.moc"
