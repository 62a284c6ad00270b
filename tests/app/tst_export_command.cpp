// --export-csv as a library of its own: a headless export of a real store, on each engine, in a
// process that links the export command and the store alone, and so maps no widget or GUI library.
#include "EnergyExportCommand.h"
#include "ExitCodes.h"
#include "ExportCsvCommand.h"
#include "ExportPointsCommand.h"
#include "StoreTestSupport.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// The lines of a CSV file, its header among them.
QStringList csvLines(const QString &path)
{
    // A file that cannot be opened gives an empty list, so the callers' checks of the number of
    // lines fail instead of passing on nothing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splits at CRLF alone, so lines ended in another way would stay joined and be noticed. The
    // empty piece after the last line end is dropped.
    return QString::fromUtf8(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

} // namespace

// prepare fills a store with known rows and readings and closes it; the tests then hand its
// location to the export functions and look at the files those write. No test writes to the store,
// so they do not depend on each other's order.
class ExportCommand : public test::EngineSuite
{
    Q_OBJECT

public:
    ExportCommand()
        : EngineSuite(u"export_command"_s)
    {}

private:
    void prepare() override
    {
        if (!openStore())
            return;
        // Two rows lie inside 2024-05-01 and one lies a single second outside at either end, so an
        // error of one second at a limit changes the number of exported rows. The second row
        // inside has an empty value, and the last column starts with a space.
        const QList<MeasurementRow> rows{
            {QDate(2024, 4, 30), QTime(23, 59, 59), u"0.9"_s, u"1.9"_s, u" 2.9"_s},
            {QDate(2024, 5, 1), QTime(8, 0, 0), u"1.0"_s, u"2.0"_s, u" 3.0"_s},
            {QDate(2024, 5, 1), QTime(8, 0, 1), u"1.1"_s, u""_s, u" 3.1"_s},
            {QDate(2024, 5, 2), QTime(0, 0, 0), u"1.2"_s, u"2.2"_s, u" 3.2"_s},
        };
        for (const MeasurementRow &row : rows)
            QVERIFY_OK(m_store->append(row));
        // Local time, like the range given to the points' export below. The two readings are one
        // second apart, at 08:00:00 and 08:00:01.
        const QDateTime at(QDate(2024, 5, 1), QTime(8, 0, 0));
        QVERIFY_OK(
            m_store->appendReadings({{u"north"_s, {u"M01.energy"_s, at.toMSecsSinceEpoch(), 1.5}},
                                     {u"north"_s, {u"M01.energy"_s, at.toMSecsSinceEpoch() + 1000, 2.5}}}));
        // The exports get the database and not this object, so they have to open the store
        // themselves.
        m_store->close();
    }

    // Asks for the whole of 2024-05-01, from 00:00:00 to 23:59:59, into a file of the given name
    // in the fixture's folder. Tests that need another range or database change the returned copy.
    CsvExportRequest request(const QString &file, ByteOrderMark mark = ByteOrderMark::Without) const
    {
        return {m_fixture.database(),
                TimeRange{QDate(2024, 5, 1), QDate(2024, 5, 1), QTime(0, 0), QTime(23, 59, 59)},
                m_fixture.folder() + u'/' + file, mark};
    }

private slots:
    void shouldWriteTheRangeOfTheStoreAsCsv_data()
    {
        QTest::addColumn<ByteOrderMark>("mark");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("without mark") << ByteOrderMark::Without << QByteArray();
        QTest::newRow("with mark") << ByteOrderMark::With << QByteArray("\xEF\xBB\xBF");
    }

    void shouldWriteTheRangeOfTheStoreAsCsv()
    {
        QFETCH(ByteOrderMark, mark);
        QFETCH(QByteArray, start);
        const CsvExportRequest asked = request(u"rows.csv"_s, mark);
        QCOMPARE(exportCsvFile(asked), 0);
        QFile file(asked.outputFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // With an empty start the file has to begin directly with the header, so this also shows
        // that no mark is written unasked.
        QVERIFY(bytes.startsWith(start + "日期,"));
        const QStringList lines = csvLines(asked.outputFile);
        // The header and the two rows of the day; the neighbours at 23:59:59 and 00:00:00 are left
        // out.
        QCOMPARE(lines.size(), 3);
        // A value with a leading space is put in quotes so that the space survives, and the empty
        // value leaves two commas side by side, which keeps the columns in place.
        QCOMPARE(lines.mid(1), (QStringList{u"2024-05-01,08:00:00,1.0,2.0,\" 3.0\""_s,
                                            u"2024-05-01,08:00:01,1.1,,\" 3.1\""_s}));
    }

    void shouldWriteTheHeaderAloneForARangeWithoutRows()
    {
        CsvExportRequest asked = request(u"empty.csv"_s);
        // January 2023 is well before the first row. An empty result is a success with a header,
        // not an error.
        asked.range = TimeRange{QDate(2023, 1, 1), QDate(2023, 1, 31), QTime(0, 0), QTime(23, 59, 59)};
        QCOMPARE(exportCsvFile(asked), 0);
        const QStringList lines = csvLines(asked.outputFile);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(u"日期,"_s));
    }

    void shouldRefuseAStoreThatIsNotThere()
    {
        // The other engines have no database file whose absence could be tested this way.
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a missing file is the SQLite case");
        CsvExportRequest asked = request(u"none.csv"_s);
        // The folder exists and just the file does not, so SQLite could create it: that is its
        // default when opening a path.
        asked.database = m_fixture.folder() + u"/mistyped.db"_s;
        QCOMPARE(exportCsvFile(asked), kExitFailure);
        // Neither an output nor a new, empty database may be left behind by a mistyped path.
        QVERIFY(!QFile::exists(asked.outputFile));
        QVERIFY(!QFile::exists(asked.database));
    }

    // The points' export is the same library's: its workbook and its CSV written here, in the
    // process whose maps are looked at below.
    void shouldExportPointsAsAWorkbookAndAsCsv_data()
    {
        QTest::addColumn<PointFileFormat>("format");
        QTest::addColumn<QByteArray>("start");
        // An .xlsx workbook is a ZIP archive, and these four bytes open one.
        QTest::newRow("xlsx") << PointFileFormat::Xlsx << QByteArray("PK\x03\x04");
        // The column heading joins the point's name with the unit given for it in the request.
        QTest::newRow("csv") << PointFileFormat::Csv << QByteArray("时间,M01.energy (kWh)\r\n");
    }
    void shouldExportPointsAsAWorkbookAndAsCsv()
    {
        QFETCH(PointFileFormat, format);
        QFETCH(QByteArray, start);
        PointExportRequest asked{m_fixture.database(),
                                 u"north"_s,
                                 {u"M01.energy"_s},
                                 {{u"M01.energy"_s, u"kWh"_s}},
                                 QDateTime(QDate(2024, 5, 1), QTime(0, 0)),
                                 QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59)),
                                 m_fixture.folder() + u"/points"_s,
                                 format};
        QCOMPARE(exportPointsFile(asked), 0);
        QFile file(asked.outputFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith(start));
        // The header and the two readings, with a line end after the last one too.
        if (format == PointFileFormat::Csv)
            QCOMPARE(bytes.count("\r\n"), 3);
    }

    // The energy figures' export is the same library's too: the main window's meter from table
    // data, as a workbook and as CSV, in the same process.
    void shouldExportEnergyAsAWorkbookAndAsCsv_data()
    {
        QTest::addColumn<EnergyFileFormat>("format");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("xlsx") << EnergyFileFormat::Xlsx << QByteArray("PK\x03\x04");
        // The expected start stops after the first row's day, so the figures themselves are not
        // pinned here.
        QTest::newRow("csv") << EnergyFileFormat::Csv
                             << QByteArray("meter,start,kwh,peak_kwh,flat_kwh,valley_kwh,cost,state\r\n"
                                           "smart_meter,2024-05-01 00:00,");
    }
    void shouldExportEnergyAsAWorkbookAndAsCsv()
    {
        QFETCH(EnergyFileFormat, format);
        QFETCH(QByteArray, start);
        EnergyRequest asked;
        asked.database = m_fixture.database();
        // First and last day are the same and the step is a day, so the query covers one day of
        // one meter.
        asked.query = EnergyQuery{
            u"north"_s, {u"smart_meter"_s}, QDate(2024, 5, 1), QDate(2024, 5, 1), EnergyStep::Day};
        asked.outputFile = m_fixture.folder() + u"/energy"_s;
        QCOMPARE(exportEnergyFile(asked, format), 0);
        QFile file(asked.outputFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(start));
    }

    // What the process has mapped is what it linked: a widget or GUI library pulled in by the
    // export command or anything it links shows here.
    void shouldMapNoWidgetOrGuiLibrary()
    {
        // On Linux this lists the files mapped into the running process, shared libraries among
        // them.
        QFile maps(u"/proc/self/maps"_s);
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Must be found first: were the list empty or Qt linked statically, the checks below would
        // pass without proving anything.
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY2(!mapped.contains("libQt6Gui"), "the export command maps Qt's GUI library");
        QVERIFY2(!mapped.contains("libQt6Widgets"), "the export command maps Qt's widget library");
        QVERIFY2(!mapped.contains("libQt6PrintSupport"), "the export command maps Qt's print library");
    }
};

// Uses QCoreApplication, so the test's own main does not bring in the GUI library it looks for.
QTEST_GUILESS_MAIN(ExportCommand)
#include "tst_export_command.moc"
