// The CSV export on each engine: every stored text comes out as the field the row's QString values
// give, and an export that takes only the first rows of each day leaves the connection usable for
// the next day and the next export.
#include "CsvExport.h"
#include "HistoryText.h"
#include "StoreTestSupport.h"

#include <QBuffer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

QString literal(const std::optional<QString> &value)
{
    if (!value)
        return u"NULL"_s;
    return u'\'' + QString(*value).replace(u'\'', u"''"_s) + u'\'';
}

TimeRange wholeDays(const QDate &first, const QDate &last)
{
    return TimeRange{first, last, QTime(0, 0), QTime(23, 59, 59)};
}

// The export as the rows' QString values print: the route through each row, not its texts.
QByteArray printedRows(MeasurementStore &store, const TimeRange &range)
{
    QByteArray printed = (measurementColumns().join(u',') + u"\r\n"_s).toUtf8();
    const Status read = store.forEachRow(range, [&](const MeasurementRow &row) {
        QStringList fields;
        for (const QString &text : measurementTexts(row))
            fields << csvField(text);
        printed += (fields.join(u',') + u"\r\n"_s).toUtf8();
        return true;
    });
    return read ? printed : QByteArray();
}

} // namespace

class CsvExportEngines : public quorvane::test::EngineSuite
{
    Q_OBJECT

public:
    CsvExportEngines()
        : EngineSuite(u"csv_export_engines"_s)
    {}

private slots:
    void shouldWriteEveryStoredTextAsItsField_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << std::optional<QString>(u"12.3"_s) << QByteArray("12.3");
        QTest::newRow("NULL") << std::optional<QString>() << QByteArray();
        QTest::newRow("empty") << std::optional<QString>(u""_s) << QByteArray();
        QTest::newRow("leading space") << std::optional<QString>(u" 25.0"_s) << QByteArray("\" 25.0\"");
        QTest::newRow("trailing tab") << std::optional<QString>(u"1.5\t"_s) << QByteArray("\"1.5\t\"");
        QTest::newRow("tab inside") << std::optional<QString>(u"1\t5"_s) << QByteArray("1\t5");
        QTest::newRow("backslash") << std::optional<QString>(u"a\\b"_s) << QByteArray("a\\b");
        QTest::newRow("a backslash and N, not NULL") << std::optional<QString>(u"\\N"_s) << QByteArray("\\N");
        QTest::newRow("carriage return") << std::optional<QString>(u"a\rb"_s) << QByteArray("\"a\rb\"");
        QTest::newRow("line feed") << std::optional<QString>(u"a\nb"_s) << QByteArray("\"a\nb\"");
        QTest::newRow("control characters")
            << std::optional<QString>(u"a\b\f\vb\x01"_s) << QByteArray("a\b\f\vb\x01");
        QTest::newRow("comma") << std::optional<QString>(u"1,5"_s) << QByteArray("\"1,5\"");
        QTest::newRow("quotes doubled")
            << std::optional<QString>(u"a\"b\""_s) << QByteArray("\"a\"\"b\"\"\"");
        QTest::newRow("past ASCII") << std::optional<QString>(u"温度℃"_s) << u"温度℃"_s.toUtf8();
        QTest::newRow("ideographic space first")
            << std::optional<QString>(u"\u30001.5"_s) << u"\"\u30001.5\""_s.toUtf8();
        QTest::newRow("no-break space last")
            << std::optional<QString>(u"1.5\u00a0"_s) << u"\"1.5\u00a0\""_s.toUtf8();
    }

    // The reading in each of the three columns in turn, each on a row of its own.
    void shouldWriteEveryStoredTextAsItsField()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QByteArray, field);
        QVERIFY(openStore());
        const QString insert = u"INSERT INTO data VALUES ('2024-05-01', '08:00:0%1', %2, %3, %4)"_s;
        const QString x = literal(u"x"_s), y = literal(u"y"_s);
        QVERIFY(m_fixture.execRaw(insert.arg(u"1"_s, literal(stored), x, y)));
        QVERIFY(m_fixture.execRaw(insert.arg(u"2"_s, x, literal(stored), y)));
        QVERIFY(m_fixture.execRaw(insert.arg(u"3"_s, x, y, literal(stored))));

        const TimeRange range = wholeDays(QDate(2024, 5, 1), QDate(2024, 5, 1));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY_OK(exportCsv(*m_store, range, out));
        const QByteArray header = (measurementColumns().join(u',') + u"\r\n"_s).toUtf8();
        QCOMPARE(out.data(), header + "2024-05-01,08:00:01," + field + ",x,y\r\n" + "2024-05-01,08:00:02,x," +
                                 field + ",y\r\n" + "2024-05-01,08:00:03,x,y," + field + "\r\n");
        QCOMPARE(out.data(), printedRows(*m_store, range));
    }

    void shouldTakeTheFirstRowsOfEachDayAndGoOn()
    {
        QVERIFY(openStore());
        // Three days of 5000 rows: more than one block of the server's stream per day.
        for (const QString &day : {u"2024-05-01"_s, u"2024-05-02"_s, u"2024-05-03"_s}) {
            QVERIFY(m_fixture.execRaw(
                (m_fixture.engine() == StoreEngine::Sqlite
                     ? u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
                       "INSERT INTO data SELECT '%1', time(i, 'unixepoch'), i || '.5', '', ' 1.0' FROM n"_s
                     : u"INSERT INTO data SELECT '%1', time '00:00:00' + i * interval '1 second', i || '.5', "
                       u"'', "
                       "' 1.0' FROM generate_series(0, 4999) AS i"_s)
                    .arg(day)));
        }
        const TimeRange range = wholeDays(QDate(2024, 5, 1), QDate(2024, 5, 3));
        const DayCounts counted{{QDate(2024, 5, 1), 2}, {QDate(2024, 5, 2), 4999}, {QDate(2024, 5, 3), 1}};
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY_OK(exportCsv(*m_store, range, counted, out));
        const QList<QByteArray> lines = out.data().split('\n');
        QCOMPARE(lines.size(), 1 + 2 + 4999 + 1 + 1);
        QCOMPARE(lines.at(1), QByteArray("2024-05-01,00:00:00,0.5,,\" 1.0\"\r"));
        QCOMPARE(lines.at(2), QByteArray("2024-05-01,00:00:01,1.5,,\" 1.0\"\r"));
        QCOMPARE(lines.at(3), QByteArray("2024-05-02,00:00:00,0.5,,\" 1.0\"\r"));
        QCOMPARE(lines.at(5001), QByteArray("2024-05-02,01:23:18,4998.5,,\" 1.0\"\r"));
        QCOMPARE(lines.at(5002), QByteArray("2024-05-03,00:00:00,0.5,,\" 1.0\"\r"));

        // An export stopped on its first progress leaves the connection to the next one.
        QBuffer stopped;
        stopped.open(QIODevice::WriteOnly);
        QVERIFY(!exportCsv(*m_store, range, stopped, [](qint64) { return false; }).ok());
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        QVERIFY_OK(exportCsv(*m_store, range, whole));
        QCOMPARE(whole.data().count('\n'), 1 + 3 * 5000);
        QCOMPARE(whole.data(), printedRows(*m_store, range));
    }
};

QTEST_GUILESS_MAIN(CsvExportEngines)
#include "tst_csvexport_engines.moc"
