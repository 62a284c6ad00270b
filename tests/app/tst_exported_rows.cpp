// The rows of the old program's table data as mdb-export writes them: its header, its quoting, its
// two date-time forms and Access's day zero, each row read or refused with its reason, and records
// read from a device without holding more than a bounded line.
#include "ExportedRows.h"

#include <QBuffer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

QString rowOf(const MeasurementRow &row)
{
    return u"%1 %2|%3|%4|%5"_s.arg(row.date.toString(u"yyyy-MM-dd"), row.time.toString(u"HH:mm:ss"),
                                   row.smartMeterKwh, row.digitalMeterKwh, row.temperatureC);
}

} // namespace

class ExportedRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void shouldReadRowsInEitherDateForm_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("row");
        // mdb-export's default %x %X of the C locale.
        QTest::newRow("default form")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"12.3\",\"45.6\",\" 25.0\"")
            << u"2024-05-01 08:00:05|12.3|45.6| 25.0"_s;
        // -T '%Y-%m-%d %H:%M:%S'
        QTest::newRow("iso form")
            << QByteArray("\"2024-05-01 00:00:00\",\"1899-12-30 23:59:59\",\"12.3\",\"45.6\",\" 25.0\"")
            << u"2024-05-01 23:59:59|12.3|45.6| 25.0"_s;
        QTest::newRow("twentieth century")
            << QByteArray("\"12/31/98 00:00:00\",\"12/30/99 00:00:00\",\"1\",\"2\",\"3\"")
            << u"1998-12-31 00:00:00|1|2|3"_s;
        QTest::newRow("date and time alone")
            << QByteArray("\"2024-05-01\",\"08:00:05\",\"1\",\"2\",\"3\"") << u"2024-05-01 08:00:05|1|2|3"_s;
        QTest::newRow("time on its own day")
            << QByteArray("\"2024-05-01 00:00:00\",\"2024-05-01 08:00:05\",\"1\",\"2\",\"3\"")
            << u"2024-05-01 08:00:05|1|2|3"_s;
        QTest::newRow("readings never received")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"\",\"\",\" \"")
            << u"2024-05-01 08:00:05||| "_s;
        QTest::newRow("null values bare")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",,,") << u"2024-05-01 08:00:05|||"_s;
        QTest::newRow("numbers bare")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",12.3,-4.5,25")
            << u"2024-05-01 08:00:05|12.3|-4.5|25"_s;
    }
    void shouldReadRowsInEitherDateForm()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, row);
        const Result<MeasurementRow> read = readExportedRow(line);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(rowOf(*read), row);
    }

    void shouldRefuseBadRowsWithTheirReason_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such day") << QByteArray(
                                            "\"02/30/24 00:00:00\",\"12/30/99 08:00:05\",\"1\",\"2\",\"3\"")
                                     << u"日期 \"02/30/24 00:00:00\" is no date"_s;
        QTest::newRow("month 13") << QByteArray("\"2024-13-01 00:00:00\",\"08:00:05\",\"1\",\"2\",\"3\"")
                                  << u"日期 \"2024-13-01 00:00:00\" is no date"_s;
        QTest::newRow("date with a time")
            << QByteArray("\"05/01/24 08:00:00\",\"12/30/99 08:00:05\",\"1\",\"2\",\"3\"")
            << u"carries a time of day"_s;
        QTest::newRow("no time") << QByteArray("\"05/01/24 00:00:00\",\"12/30/99\",\"1\",\"2\",\"3\"")
                                 << u"时间 \"12/30/99\" is no time of day"_s;
        QTest::newRow("hour 24") << QByteArray(
                                        "\"05/01/24 00:00:00\",\"12/30/99 24:00:00\",\"1\",\"2\",\"3\"")
                                 << u"is no time of day"_s;
        QTest::newRow("time of another day")
            << QByteArray("\"05/01/24 00:00:00\",\"05/02/24 08:00:05\",\"1\",\"2\",\"3\"")
            << u"carries another day than 日期"_s;
        QTest::newRow("text for a reading")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"abc\",\"2\",\"3\"")
            << u"智能表电能kwh \"abc\" is no number"_s;
        QTest::newRow("comma in a quoted reading")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"1\",\"2,5\",\"3\"")
            << u"数字表电能kwh \"2,5\" is no number"_s;
        QTest::newRow("doubled quote in a reading")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"1\",\"2\",\"\"\"3\"\" kWh\"")
            << u"温度℃"_s;
        QTest::newRow("line end in a reading")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"1\n\",\"2\",\"3\"")
            << u"智能表电能kwh \"1\n\" is no number"_s;
        QTest::newRow("four fields") << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"1\",\"2\"")
                                     << u"4 fields, not the 5"_s;
        QTest::newRow("quote left open")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"1\",\"2\",\"3")
            << u"a quote is left open"_s;
        QTest::newRow("quote in a bare field")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",1\"2,2,3")
            << u"a quote inside the unquoted field 3"_s;
        QTest::newRow("empty line") << QByteArray() << u"1 fields"_s;
    }
    void shouldRefuseBadRowsWithTheirReason()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, reason);
        const Result<MeasurementRow> read = readExportedRow(line);
        QVERIFY(!read.ok());
        QVERIFY2(read.error().contains(reason), qPrintable(read.error()));
    }

    void shouldSplitQuotedTextsAsMdbExportWritesThem()
    {
        const Result<QList<QByteArray>> fields =
            splitCsvLine("\"a, b\",\"say \"\"hi\"\"\",,\"\",3.5,\"x\"\"\"");
        QVERIFY2(fields.ok(), qPrintable(fields.error()));
        QCOMPARE(*fields, (QList<QByteArray>{"a, b", "say \"hi\"", "", "", "3.5", "x\""}));
    }

    void shouldCheckTheHeaderByNameAndOrder_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("taken");
        QTest::newRow("as mdb-export writes it")
            << QByteArray("日期,时间,智能表电能kwh,数字表电能kwh,温度℃") << true;
        QTest::newRow("quoted") << QByteArray(
                                       "\"日期\",\"时间\",\"智能表电能kwh\",\"数字表电能kwh\",\"温度℃\"")
                                << true;
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF日期,时间,智能表电能kwh,数字表电能kwh,温度℃") << true;
        QTest::newRow("Access's case") << QByteArray("日期,时间,智能表电能KWH,数字表电能KWh,温度℃") << true;
        QTest::newRow("swapped") << QByteArray("时间,日期,智能表电能kwh,数字表电能kwh,温度℃") << false;
        QTest::newRow("a column short") << QByteArray("日期,时间,智能表电能kwh,数字表电能kwh") << false;
        QTest::newRow("a column more")
            << QByteArray("日期,时间,智能表电能kwh,数字表电能kwh,温度℃,ID") << false;
        QTest::newRow("a row instead")
            << QByteArray("\"05/01/24 00:00:00\",\"12/30/99 08:00:05\",\"1\",\"2\",\"3\"") << false;
    }
    void shouldCheckTheHeaderByNameAndOrder()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, taken);
        const Status checked = checkExportedHeader(line);
        QCOMPARE(checked.ok(), taken);
        if (!taken)
            QVERIFY2(checked.error().contains(u"日期,时间,智能表电能kwh,数字表电能kwh,温度℃"_s),
                     qPrintable(checked.error()));
    }

    // Lines end in LF or CRLF; a quoted value may hold a line end and still be one record, numbered
    // by its first line; a record longer than the bound is refused without being kept, and the
    // lines after it are read as before.
    void shouldReadRecordsWithinTheBound()
    {
        QByteArray input = "first\r\nsecond\n\"multi\nline\",x\n";
        input += QByteArray(ExportedLines::kMostLineBytes * 3, 'a') + "\n";
        input += "\"open " + QByteArray(ExportedLines::kMostLineBytes * 2, 'b') + "\n";
        input += "after\nlast";
        QBuffer buffer(&input);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        ExportedLines lines(&buffer);
        QStringList read;
        while (true) {
            const Result<std::optional<ExportedLines::Line>> next = lines.next();
            QVERIFY2(next.ok(), qPrintable(next.error()));
            if (!*next)
                break;
            const ExportedLines::Line &line = **next;
            QVERIFY(line.text.size() <= ExportedLines::kMostLineBytes);
            read << u"%1:%2"_s.arg(line.number)
                        .arg(line.tooLong ? u"too long"_s : QString::fromUtf8(line.text));
        }
        QCOMPARE(read, (QStringList{u"1:first"_s, u"2:second"_s, u"3:\"multi\nline\",x"_s, u"5:too long"_s,
                                    u"6:too long"_s, u"7:after"_s, u"8:last"_s}));
    }
};

QTEST_GUILESS_MAIN(ExportedRowsTest)
#include "tst_exported_rows.moc"
