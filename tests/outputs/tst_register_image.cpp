// The Modbus TCP register image of the feed's snapshot: float32 readings high word first, NaN for
// a reading not yet received, the last row's Unix time and the rows written as uint32, known-answer
// words worked out by hand from IEEE-754.

#include "RegisterImage.h"

#include <QTest>

#include <cmath>

using namespace quorvane;
using namespace quorvane::modbustcp;

namespace {

using Words = QList<quint16>;
using Values = QList<std::optional<double>>; // the mapped points' values; none: stale or never read

FeedSnapshot snapshotOf(const QString &smart, const QString &digital, const QString &temperature)
{
    FeedSnapshot s;
    s.readings[size_t(PolledDevice::SmartMeter)].text = smart;
    s.readings[size_t(PolledDevice::DigitalMeter)].text = digital;
    s.readings[size_t(PolledDevice::TemperatureModule)].text = temperature;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Values)

class RegisterImageTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldPutEachReadingAsAFloatHighWordFirst_data();
    void shouldPutEachReadingAsAFloatHighWordFirst();
    void shouldPutTheLastRowsTimeAndTheRowsWrittenAsUint32_data();
    void shouldPutTheLastRowsTimeAndTheRowsWrittenAsUint32();
    void shouldPutEachMappedPointAfterTheTenRegisters_data();
    void shouldPutEachMappedPointAfterTheTenRegisters();
};

void RegisterImageTest::shouldPutEachReadingAsAFloatHighWordFirst_data()
{
    QTest::addColumn<QString>("smart");
    QTest::addColumn<QString>("digital");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<Words>("words"); // registers 0 to 5

    // A quiet NaN is 7FC0 0000.
    QTest::newRow("no reading yet") << ""
                                    << ""
                                    << "" << Words{0x7FC0, 0, 0x7FC0, 0, 0x7FC0, 0};
    QTest::newRow("the readings of a running bus")
        << "1234.6"
        << "7654.3"
        << "25.3" << Words{0x449A, 0x5333, 0x45EF, 0x3266, 0x41CA, 0x6666};
    QTest::newRow("only the temperature module answered")
        << ""
        << ""
        << "25.3" << Words{0x7FC0, 0, 0x7FC0, 0, 0x41CA, 0x6666};
    QTest::newRow("frost") << "0.0"
                           << "0.0"
                           << "-5.3" << Words{0, 0, 0, 0, 0xC0A9, 0x999A};
    QTest::newRow("just below freezing") << "0.0"
                                         << "0.0"
                                         << "-0.1" << Words{0, 0, 0, 0, 0xBDCC, 0xCCCD};
    // Eight BCD digits of hundredths: the largest energy a meter sends, to float32's precision.
    QTest::newRow("largest energy") << "999999.9"
                                    << "999999.9"
                                    << "25.3" << Words{0x4974, 0x23FE, 0x4974, 0x23FE, 0x41CA, 0x6666};
    // Never a number in the C locale's sense: the register says "no reading", not a wrong value.
    QTest::newRow("a comma") << "1234,6"
                             << "7654.3"
                             << "25.3" << Words{0x7FC0, 0, 0x45EF, 0x3266, 0x41CA, 0x6666};
    QTest::newRow("no number") << "---"
                               << "7654.3"
                               << "25.3" << Words{0x7FC0, 0, 0x45EF, 0x3266, 0x41CA, 0x6666};
    QTest::newRow("a space before the temperature")
        << "1234.6"
        << "7654.3"
        << " 25.3" << Words{0x449A, 0x5333, 0x45EF, 0x3266, 0x41CA, 0x6666};
}

void RegisterImageTest::shouldPutEachReadingAsAFloatHighWordFirst()
{
    QFETCH(QString, smart);
    QFETCH(QString, digital);
    QFETCH(QString, temperature);
    QFETCH(Words, words);

    const Words image = registerImage(snapshotOf(smart, digital, temperature));
    QCOMPARE(image.size(), qsizetype(kRegisterCount));
    QCOMPARE(image.mid(kSmartMeterKwh, 6), words);
}

void RegisterImageTest::shouldPutTheLastRowsTimeAndTheRowsWrittenAsUint32_data()
{
    QTest::addColumn<QDateTime>("lastRowAt");
    QTest::addColumn<qint64>("rowsWritten");
    QTest::addColumn<Words>("words"); // registers 6 to 9

    QTest::newRow("before the first row") << QDateTime() << qint64(0) << Words{0, 0, 0, 0};
    // 2025-12-22 10:40:00 UTC is 1766400000 = 6949 2000h; 70000 rows = 0001 1170h.
    QTest::newRow("a running station") << QDateTime::fromSecsSinceEpoch(1766400000, Qt::UTC) << qint64(70000)
                                       << Words{0x6949, 0x2000, 0x0001, 0x1170};
    // The tick is a local time; its Unix time is the same wherever the station stands.
    QTest::newRow("a local tick") << QDateTime::fromSecsSinceEpoch(1766400000, Qt::OffsetFromUTC, 8 * 3600)
                                  << qint64(1) << Words{0x6949, 0x2000, 0, 1};
    QTest::newRow("rows past 2^32 wrap") << QDateTime::fromSecsSinceEpoch(1766400000, Qt::UTC)
                                         << (qint64(1) << 32) + 5 << Words{0x6949, 0x2000, 0, 5};
    QTest::newRow("a clock before 1970 has no Unix time")
        << QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC) << qint64(3) << Words{0, 0, 0, 3};
}

void RegisterImageTest::shouldPutTheLastRowsTimeAndTheRowsWrittenAsUint32()
{
    QFETCH(QDateTime, lastRowAt);
    QFETCH(qint64, rowsWritten);
    QFETCH(Words, words);

    FeedSnapshot s = snapshotOf("1234.6", "7654.3", "25.3");
    s.lastRowAt = lastRowAt;
    s.rowsWritten = rowsWritten;
    // Rows only handed over, not yet in table data, are not counted.
    s.rowsHandedOver = rowsWritten + 7;
    const Words image = registerImage(s);
    QCOMPARE(image.mid(kLastRowAt, 4), words);
    // The readings stay where they are.
    QCOMPARE(image.mid(kSmartMeterKwh, 2), (Words{0x449A, 0x5333}));
}

void RegisterImageTest::shouldPutEachMappedPointAfterTheTenRegisters_data()
{
    QTest::addColumn<Values>("mapped");
    QTest::addColumn<Words>("words"); // from register 10 on

    QTest::newRow("no map") << Values{} << Words{};
    QTest::newRow("a voltage and an energy")
        << Values{230.4, 1234.6} << Words{0x4366, 0x6666, 0x449A, 0x5333};
    // A stale point, or one never read, reads NaN, never its last value.
    QTest::newRow("a stale point between two current ones")
        << Values{25.3, std::nullopt, -5.3} << Words{0x41CA, 0x6666, 0x7FC0, 0, 0xC0A9, 0x999A};
    QTest::newRow("a power factor and a zero") << Values{0.5, 0.0} << Words{0x3F00, 0, 0, 0};
}

void RegisterImageTest::shouldPutEachMappedPointAfterTheTenRegisters()
{
    QFETCH(Values, mapped);
    QFETCH(Words, words);

    FeedSnapshot s = snapshotOf("1234.6", "", "25.3");
    s.rowsWritten = 70000;
    const Words image = registerImage(s, mapped);
    QCOMPARE(image.size(), kRegisterCount + 2 * mapped.size());
    QCOMPARE(image.mid(kRegisterCount), words);
    // The ten registers of the main window stay as today's clients read them.
    QCOMPARE(image.mid(0, kRegisterCount), registerImage(s));
}

QTEST_GUILESS_MAIN(RegisterImageTest)
#include "tst_register_image.moc"
