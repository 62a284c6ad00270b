// --import-rows run as the built station: a file, or standard input, written exactly as
// `mdb-export text.mdb data` writes it taken into table data in order; rows already there left out;
// bad rows refused by their line numbers while the good ones go in; a header that is not table
// data's refusing the whole file; the summary brought up to date afterwards. On both engines.
#include "StoreTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

const QByteArray kHeader = "日期,时间,智能表电能kwh,数字表电能kwh,温度℃\n";

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

Run runImport(const QString &input, const QString &database, const QByteArray &standardInput = {})
{
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {u"--import-rows"_s, input, u"--database"_s, database});
    if (!station.waitForStarted(30000))
        return {};
    if (input == u"-") {
        station.write(standardInput);
        station.closeWriteChannel();
    }
    Run run;
    run.finished = station.waitForFinished(240000) && station.exitStatus() == QProcess::NormalExit;
    run.exitCode = station.exitCode();
    run.out = QString::fromUtf8(station.readAllStandardOutput());
    run.err = QString::fromUtf8(station.readAllStandardError());
    return run;
}

// A line of mdb-export's default date-time form: 日期 at midnight, 时间 on Access's day zero.
QByteArray defaultFormRow(const QDateTime &at, const QByteArray &readings)
{
    return "\"" + at.date().toString(u"MM/dd/yy").toLatin1() + " 00:00:00\",\"12/30/99 " +
           at.time().toString(u"HH:mm:ss").toLatin1() + "\"," + readings + "\n";
}

QByteArray isoFormRow(const QDateTime &at, const QByteArray &readings)
{
    return "\"" + at.date().toString(u"yyyy-MM-dd").toLatin1() + " 00:00:00\",\"1899-12-30 " +
           at.time().toString(u"HH:mm:ss").toLatin1() + "\"," + readings + "\n";
}

} // namespace

class ImportRows : public test::EngineSuite
{
    Q_OBJECT

public:
    ImportRows()
        : EngineSuite(u"importrows"_s)
    {}

private:
    QString writeInput(const QByteArray &bytes)
    {
        const QString path = m_fixture.folder() + u"/data.csv"_s;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void shouldTakeRowsInEitherFormInOrder_data()
    {
        QTest::addColumn<bool>("iso");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<bool>("standardInput");
        QTest::newRow("default form") << false << false << false;
        QTest::newRow("iso form, CRLF") << true << true << false;
        QTest::newRow("standard input") << false << false << true;
    }
    void shouldTakeRowsInEitherFormInOrder()
    {
        QFETCH(bool, iso);
        QFETCH(bool, crlf);
        QFETCH(bool, standardInput);
        // Across a midnight and over more than a batch, rows of one second logged twice among them.
        const QDateTime first(QDate(1999, 12, 31), QTime(23, 50, 0));
        QByteArray input = kHeader;
        QStringList expected;
        for (int i = 0; i < 12000; ++i) {
            const QDateTime at = first.addSecs(i);
            const QByteArray readings = "\"" + QByteArray::number(i) + ".5\",\"" + QByteArray::number(i % 7) +
                                        "\",\" " + QByteArray::number(20 + i % 5) + ".0\"";
            input += iso ? isoFormRow(at, readings) : defaultFormRow(at, readings);
            expected << u"%1|%2|%3.5|%4| %5.0"_s
                            .arg(at.date().toString(u"yyyy-MM-dd"), at.time().toString(u"HH:mm:ss"))
                            .arg(i)
                            .arg(i % 7)
                            .arg(20 + i % 5);
        }
        if (crlf)
            input.replace("\n", "\r\n");
        const QString path = standardInput ? u"-"_s : writeInput(input);
        QVERIFY(!path.isEmpty());
        const Run run = runImport(path, m_fixture.database(), input);
        QVERIFY2(run.finished, qPrintable(run.err));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.out.trimmed(), u"read 12000 rows: 12000 added, 0 already there, 0 refused"_s);
        QCOMPARE(m_fixture.rawRows(), expected);

        // The summary is current as the import left it, read without a catch-up of its own.
        auto store = m_fixture.makeStore();
        const Result<qint64> counted =
            store->summaryRowCount({first.date(), first.date().addDays(1), QTime(0, 0), QTime(23, 59, 59)},
                                   SummarySeries::SmartMeter, SummaryLevel::Minute);
        QVERIFY2(counted.ok(), qPrintable(counted.error()));
        QCOMPARE(*counted, qint64(12000));
        const Result<QList<MinuteRun>> day = store->summaryOfDay(
            first.date(), QTime(23, 50), QTime(23, 50), SummarySeries::SmartMeter, SummaryLevel::Minute);
        QVERIFY2(day.ok(), qPrintable(day.error()));
        QCOMPARE(day->size(), 1);
        QCOMPARE(day->first().rows, qint64(60));
    }

    // A second import of the same file adds nothing; one that overlaps adds only the new seconds;
    // a second logged twice in the old table is one row here.
    void shouldLeaveOutRowsAlreadyThere()
    {
        QVERIFY(openStore());
        QVERIFY(m_store->append({QDate(2024, 5, 1), QTime(8, 0, 1), u"logged"_s, u"1"_s, u" 2"_s}));
        m_store->close();
        QByteArray input = kHeader;
        for (int s = 0; s < 4; ++s)
            input += defaultFormRow(QDateTime(QDate(2024, 5, 1), QTime(8, 0, s)), "\"1.0\",\"2.0\",\" 3.0\"");
        input += defaultFormRow(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 3)), "\"9.0\",\"9.0\",\" 9.0\"");
        const QString path = writeInput(input);
        Run run = runImport(path, m_fixture.database());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.out.trimmed(), u"read 5 rows: 3 added, 2 already there, 0 refused"_s);
        QCOMPARE(m_fixture.rawRows(),
                 (QStringList{u"2024-05-01|08:00:01|logged|1| 2"_s, u"2024-05-01|08:00:00|1.0|2.0| 3.0"_s,
                              u"2024-05-01|08:00:02|1.0|2.0| 3.0"_s, u"2024-05-01|08:00:03|1.0|2.0| 3.0"_s}));
        run = runImport(path, m_fixture.database());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.out.trimmed(), u"read 5 rows: 0 added, 5 already there, 0 refused"_s);
        QCOMPARE(m_fixture.rawRows().size(), 4);
    }

    // The good rows go in, each bad one is named by its line, at most twenty of them listed.
    void shouldRefuseBadRowsByTheirLines()
    {
        QByteArray input = kHeader;
        const auto good = [](int s) {
            return defaultFormRow(QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0).addSecs(s)),
                                  "\"1.0\",\"2.0\",\" 3.0\"");
        };
        input += good(0);                                                                  // line 2
        input += "\"02/30/24 00:00:00\",\"12/30/99 09:00:01\",\"1.0\",\"2.0\",\" 3.0\"\n"; // line 3
        input += good(2);                                                                  // line 4
        input += "\"05/01/24 00:00:00\",\"12/30/99 09:00:03\",\"1,5\",\"2.0\",\" 3.0\"\n"; // line 5
        input += "\"05/01/24 00:00:00\",\"12/30/99 09:00:04\",\"1.0\",\"say \"\"hi\"\"\",\" 3.0\"\n";  // 6
        input += "\"05/01/24 00:00:00\",\"" + QByteArray(5000, '9') + "\",\"1.0\",\"2.0\",\" 3.0\"\n"; // 7
        for (int i = 0; i < 25; ++i) // lines 8 to 32
            input += "\"05/01/24 00:00:00\",\"12/30/99 25:00:00\",\"1.0\",\"2.0\",\" 3.0\"\n";
        input += good(40); // line 33
        const Run run = runImport(writeInput(input), m_fixture.database());
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.out.trimmed().split(u'\n');
        QCOMPARE(lines.value(0), u"read 32 rows: 3 added, 0 already there, 29 refused"_s);
        QCOMPARE(lines.size(), 1 + 20 + 1);
        QVERIFY2(lines.value(1).startsWith(u"line 3: 日期 \"02/30/24 00:00:00\" is no date"_s),
                 qPrintable(lines.value(1)));
        QVERIFY2(lines.value(2).startsWith(u"line 5: 智能表电能kwh \"1,5\" is no number"_s),
                 qPrintable(lines.value(2)));
        QVERIFY2(lines.value(3).startsWith(u"line 6: 数字表电能kwh \"say \"hi\"\" is no number"_s),
                 qPrintable(lines.value(3)));
        QCOMPARE(lines.value(4), u"line 7: longer than 4096 bytes"_s);
        QVERIFY2(lines.value(5).startsWith(u"line 8: 时间"_s), qPrintable(lines.value(5)));
        QVERIFY2(lines.value(20).startsWith(u"line 23: "_s), qPrintable(lines.value(20)));
        QCOMPARE(lines.value(21), u"and 9 more lines refused"_s);
        QCOMPARE(m_fixture.rawRows(),
                 (QStringList{u"2024-05-01|09:00:00|1.0|2.0| 3.0"_s, u"2024-05-01|09:00:02|1.0|2.0| 3.0"_s,
                              u"2024-05-01|09:00:40|1.0|2.0| 3.0"_s}));
    }

    // The migration into the store of a station that logs meanwhile: every row of both in the
    // table, and no failure of the station's store.
    void shouldImportWhileAStationLogs()
    {
        QVERIFY(openStore());
        m_store->close();
        QProcess station;
        station.setStandardOutputFile(QProcess::nullDevice());
        station.start(QUORVANE_STATION_BIN,
                      {u"--headless"_s, u"--simulate"_s, u"--database"_s, m_fixture.database()});
        QVERIFY(station.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture.rawRows().size() >= 2, 60000);
        QByteArray input = kHeader;
        const QDateTime first(QDate(2012, 3, 1), QTime(0, 0));
        for (int i = 0; i < 40000; ++i)
            input += defaultFormRow(first.addSecs(i), "\"1.0\",\"2.0\",\" 3.0\"");
        const Run run = runImport(writeInput(input), m_fixture.database());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.out.trimmed(), u"read 40000 rows: 40000 added, 0 already there, 0 refused"_s);
        const qint64 logged = m_fixture.rawRows().size() - 40000;
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture.rawRows().size() >= 40000 + logged + 2, 30000);
        station.terminate();
        QVERIFY(station.waitForFinished(60000));
        QCOMPARE(station.exitCode(), 0);
        const QString errors = QString::fromUtf8(station.readAllStandardError());
        QVERIFY2(!errors.contains(u"数据库写入失败"_s), qPrintable(errors));
        QSqlQuery query(m_fixture.raw());
        QVERIFY(query.exec(QString::fromUtf8("SELECT count(*) FROM data WHERE \"日期\" < '2013-01-01'")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toLongLong(), qint64(40000));
    }

    void shouldRefuseAFileThatIsNotTableData_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("reason");
        QTest::newRow("columns swapped")
            << QByteArray("时间,日期,智能表电能kwh,数字表电能kwh,温度℃\n") << u"in this order"_s;
        QTest::newRow("another table")
            << QByteArray("ID,Name\n1,x\n") << u"is not the header of table data"_s;
        QTest::newRow("empty") << QByteArray() << u"is empty"_s;
    }
    void shouldRefuseAFileThatIsNotTableData()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, reason);
        QVERIFY(openStore());
        m_store->close();
        const Run run = runImport(writeInput(input), m_fixture.database());
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QCOMPARE(m_fixture.rawRows(), QStringList());
    }
};

QTEST_GUILESS_MAIN(ImportRows)
#include "tst_import_rows.moc"
