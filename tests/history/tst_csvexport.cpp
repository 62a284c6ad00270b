// CSV export of a range: quoting, header, every row in order, streamed from a real store.
#include "CsvExport.h"
#include "HistoryFixture.h"

#include "HistoryText.h"
#include "ResultVerify.h"

#include <QBuffer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace quorvane;
using namespace quorvane::testing;

class CsvExportTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldQuoteOnlyWhatNeedsIt_data();
    void shouldQuoteOnlyWhatNeedsIt();
    void shouldWriteTheStoredTextAsItsField_data();
    void shouldWriteTheStoredTextAsItsField();
    void shouldWriteTheHeaderAndEveryRowInOrder();
    void shouldWriteTheHeaderAloneForARangeWithoutRows();
    void shouldWriteEveryRowOfALargeRange();
    void shouldPrefixTheByteOrderMarkAndChangeNothingElse_data();
    void shouldPrefixTheByteOrderMarkAndChangeNothingElse();
    void shouldStopWhenAskedAndLeaveNoFile();
    void shouldFailForAFileThatCannotBeWritten();
};

void CsvExportTest::shouldQuoteOnlyWhatNeedsIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("a plain number") << "12.3"
                                    << "12.3";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("leading space kept inside quotes") << " 25.0"
                                                      << "\" 25.0\"";
    QTest::newRow("a lone space") << " "
                                  << "\" \"";
    QTest::newRow("comma") << "1,5"
                           << "\"1,5\"";
    QTest::newRow("quote doubled") << "a\"b"
                                   << "\"a\"\"b\"";
    QTest::newRow("line break") << "a\nb"
                                << "\"a\nb\"";
    QTest::newRow("apostrophe needs nothing") << "O'Neil"
                                              << "O'Neil";
    QTest::newRow("chinese") << "温度℃"
                             << "温度℃";
}

void CsvExportTest::shouldQuoteOnlyWhatNeedsIt()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(csvField(text), field);
}

void CsvExportTest::shouldWriteTheStoredTextAsItsField_data()
{
    // What table data holds, as an SQL value (another program may have written it), and its field
    // in the line.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "'12.3'" << QByteArray("12.3");
    QTest::newRow("NULL") << "NULL" << QByteArray();
    QTest::newRow("empty") << "''" << QByteArray();
    QTest::newRow("leading space") << "' 25.0'" << QByteArray("\" 25.0\"");
    QTest::newRow("trailing tab") << "'1.5' || char(9)" << QByteArray("\"1.5\t\"");
    QTest::newRow("comma inside") << "'1,5'" << QByteArray("\"1,5\"");
    QTest::newRow("quotes doubled") << "'a\"b\"'" << QByteArray("\"a\"\"b\"\"\"");
    QTest::newRow("carriage return") << "'a' || char(13) || 'b'" << QByteArray("\"a\rb\"");
    QTest::newRow("line feed") << "'a' || char(10) || 'b'" << QByteArray("\"a\nb\"");
    QTest::newRow("past ASCII, nothing to quote") << "'温度℃'" << QStringLiteral("温度℃").toUtf8();
    QTest::newRow("past ASCII with a comma") << "'温度,℃'" << QStringLiteral("\"温度,℃\"").toUtf8();
    QTest::newRow("ideographic space first")
        << QStringLiteral("'\u30001.5'") << QStringLiteral("\"\u30001.5\"").toUtf8();
    QTest::newRow("no-break space last")
        << QStringLiteral("'1.5\u00a0'") << QStringLiteral("\"1.5\u00a0\"").toUtf8();
    QTest::newRow("a byte that is not UTF-8")
        << "CAST(X'41FF42' AS TEXT)" << QStringLiteral("A\ufffdB").toUtf8();
}

void CsvExportTest::shouldWriteTheStoredTextAsItsField()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, field);
    StoreFile file;
    file.fill({row("2024-05-01", "08:00:00", "1", "2", "3")});
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(file.path());
        QVERIFY(raw.open());
        QSqlQuery insert(raw);
        // The reading in each of the three columns in turn, each on a row of its own.
        const QString statement =
            QStringLiteral("INSERT INTO data VALUES ('2024-05-01', '08:00:0%1', %2, %3, %4)");
        QVERIFY2(insert.exec(statement.arg(1).arg(stored, QStringLiteral("'x'"), QStringLiteral("'y'"))),
                 qPrintable(insert.lastError().text()));
        QVERIFY(insert.exec(statement.arg(2).arg(QStringLiteral("'x'"), stored, QStringLiteral("'y'"))));
        QVERIFY(insert.exec(statement.arg(3).arg(QStringLiteral("'x'"), QStringLiteral("'y'"), stored)));
        insert.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));

    auto store = file.connect();
    const TimeRange second = range("2024-05-01", "08:00:01", "2024-05-01", "08:00:03");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY_OK(exportCsv(*store, second, out));
    const QByteArray header = QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r\n").toUtf8();
    QCOMPARE(out.data(), header + "2024-05-01,08:00:01," + field + ",x,y\r\n" + "2024-05-01,08:00:02,x," +
                             field + ",y\r\n" + "2024-05-01,08:00:03,x,y," + field + "\r\n");

    // The same as each row's values through QString would be written.
    QByteArray printed = header;
    QVERIFY_OK(store->forEachRow(second, [&](const MeasurementRow &row) {
        QStringList fields;
        for (const QString &text : measurementTexts(row))
            fields << csvField(text);
        printed += (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
        return true;
    }));
    QCOMPARE(out.data(), printed);
}

void CsvExportTest::shouldWriteTheHeaderAndEveryRowInOrder()
{
    StoreFile file;
    file.fill({row("2024-05-02", "08:00:00", "1234.6", "987.1", " 25.0"),
               row("2024-05-01", "08:00:00", "12.3", "45.6", "-3.5"),
               row("2024-05-01", "08:00:01", "", "", " "),
               row("2024-05-01", "10:00:00", "1", "1", " 1")}); // outside the time window
    auto store = file.connect();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const Status written = exportCsv(*store, range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"), out);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QCOMPARE(QString::fromUtf8(out.data()), QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r\n"
                                                           "2024-05-01,08:00:00,12.3,45.6,-3.5\r\n"
                                                           "2024-05-01,08:00:01,,,\" \"\r\n"
                                                           "2024-05-02,08:00:00,1234.6,987.1,\" 25.0\"\r\n"));
}

void CsvExportTest::shouldWriteTheHeaderAloneForARangeWithoutRows()
{
    StoreFile file;
    file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0")});
    auto store = file.connect();
    const QString path = file.path() + QStringLiteral(".csv");
    QVERIFY(exportCsv(*store, range("2024-05-02", "00:00:00", "2024-05-01", "23:59:59"), path).ok());
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(csv.readAll()),
             QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r\n"));
}

void CsvExportTest::shouldWriteEveryRowOfALargeRange()
{
    StoreFile file;
    const qint64 n = 30'000;
    file.fill(secondRows(QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0)), n));
    auto store = file.connect();
    const QString path = file.path() + QStringLiteral(".csv");
    qint64 reported = 0;
    QVERIFY(
        exportCsv(*store, range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59"), path, [&](qint64 rows) {
            reported = rows;
            return true;
        }).ok());
    QCOMPARE(reported, n);
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), n + 2); // header, rows, and the empty text after the last line end
    QCOMPARE(lines[n], QByteArray("2024-05-01,08:19:59,2999.9,3999.9,\" 29.9\"\r"));
}

void CsvExportTest::shouldPrefixTheByteOrderMarkAndChangeNothingElse_data()
{
    QTest::addColumn<QString>("way"); // which of the export's entries
    QTest::newRow("into a device") << "device";
    QTest::newRow("into a file") << "file";
    QTest::newRow("the grid's counted days into a file") << "counted";
    QTest::newRow("the grid's days still being counted") << "counting";
}

void CsvExportTest::shouldPrefixTheByteOrderMarkAndChangeNothingElse()
{
    QFETCH(QString, way);
    StoreFile file;
    // More than one 64 KiB block of output: the mark must come once, before the first.
    const qint64 n = 5'000;
    file.fill(secondRows(QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0)), n));
    file.fill(secondRows(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 0)), n));
    auto store = file.connect();
    const TimeRange days = range("2024-05-01", "00:00:00", "2024-05-02", "23:59:59");
    const DayCounts counted{{QDate(2024, 5, 1), n}, {QDate(2024, 5, 2), n}};
    const auto exported = [&](ByteOrderMark mark) -> QByteArray {
        const QString path =
            file.path() + (mark == ByteOrderMark::With ? QStringLiteral(".bom.csv") : QStringLiteral(".csv"));
        Status written;
        if (way == QLatin1String("device")) {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            written = exportCsv(*store, days, out, {}, mark);
            return written ? out.data() : QByteArray("failed: ") + written.error().toUtf8();
        }
        if (way == QLatin1String("file"))
            written = exportCsv(*store, days, path, {}, OutputFile::Reader::Wait, mark);
        else if (way == QLatin1String("counted"))
            written = exportCsv(*store, days, counted, path, {}, OutputFile::Reader::Wait, mark);
        else
            written =
                exportCsv(*store, days, counted.mid(0, 1), false, path, {}, OutputFile::Reader::Wait, mark);
        if (!written)
            return QByteArray("failed: ") + written.error().toUtf8();
        QFile csv(path);
        return csv.open(QIODevice::ReadOnly) ? csv.readAll() : QByteArray("unreadable");
    };

    const QByteArray plain = exported(ByteOrderMark::Without);
    const QByteArray forExcel = exported(ByteOrderMark::With);
    QVERIFY2(plain.startsWith(QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r\n").toUtf8()),
             plain.left(80).constData());
    QCOMPARE(plain.count('\n'), 2 * n + 1);
    QCOMPARE(forExcel.left(3), QByteArray("\xEF\xBB\xBF"));
    QCOMPARE(forExcel.mid(3), plain);
}

void CsvExportTest::shouldStopWhenAskedAndLeaveNoFile()
{
    StoreFile file;
    file.fill(secondRows(QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0)), 20'000));
    auto store = file.connect();
    const QString path = file.path() + QStringLiteral(".csv");
    QVERIFY(!exportCsv(*store, range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59"), path, [](qint64) {
                 return false;
             }).ok());
    QVERIFY(!QFile::exists(path));
}

void CsvExportTest::shouldFailForAFileThatCannotBeWritten()
{
    StoreFile file;
    auto store = file.connect();
    const Status written = exportCsv(*store, range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59"),
                                     file.path() + QStringLiteral(".missing/data.csv"));
    QVERIFY(!written.ok());
    QVERIFY(!written.error().isEmpty());
}

QTEST_GUILESS_MAIN(CsvExportTest)
#include "tst_csvexport.moc"
