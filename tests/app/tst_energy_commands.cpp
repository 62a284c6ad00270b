// --energy-csv, --energy-xlsx and --energy-report run as the real executable on a real SQLite file
// filled with two meters' counters: the figures against hand-computed ones (a day's 48 kWh split
// 12/20/16 between 峰, 平 and 谷, a gap spread and marked estimated, a day after the last reading
// missing), the workbook read back with openpyxl, the report's PDF read back with pdftotext (the
// header and "第 N 页 共 M 页" on every page, the totals), and each refused argument exit 2 with
// the reason naming it and no file written.
#include "MeasurementStore.h"
#include "ResultVerify.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// The same zone as in siteFile, so that the days of the test and of the station begin at the same
// instant whatever the zone of the machine. It keeps UTC+8 all year, so each day has 24 hours and
// 2 kW make 48 kWh.
const QTimeZone kZone("Asia/Shanghai");
constexpr qint64 kMinuteMs = 60000;

// 峰 6 hours a day, 谷 8, 平 the other 10.
const QByteArray kTariff = "[tariff]\n"
                           "peak=08:00-11:00,18:00-21:00\n"
                           "valley=23:00-07:00\n"
                           "price.peak=1.2\n"
                           "price.flat=0.8\n"
                           "price.valley=0.4\n"
                           "currency=元\n";

// Builds the station's configuration with or without prices, and with meters M01, M02 and so on up
// to the count asked for. The report of many meters asks for twelve; the other tests stay with
// two.
QByteArray siteFile(bool tariff, int meters = 2)
{
    QByteArray text = "[station]\nname=plant\ntimezone=Asia/Shanghai\n";
    if (tariff)
        text += kTariff;
    text += "[line.east]\nport=/dev/ttyS9\n";
    // The one arg() call fills both places marked %1, so the name and the end of the address carry
    // the same number, padded to two digits: 1 gives M01 and an address ending in 01. That keeps
    // the addresses apart.
    for (int i = 1; i <= meters; ++i)
        text += QStringLiteral("[meter.M%1]\nline=east\naddress=0000202600%1\nread=energy\n")
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .toLatin1();
    return text;
}

// Turns a wall-clock time of the station into the UTC milliseconds that readings are stamped with:
// 10:00 on 2027-01-15 becomes 02:00 UTC of that day.
qint64 localMs(const QDate &day, const QTime &time)
{
    return QDateTime(day, time, kZone).toMSecsSinceEpoch();
}

// What one run of the executable left behind. The defaults describe a run that did not end well,
// and the tests mostly check finished before the exit code, since the code of a crashed or still
// running process says nothing.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString errors;
};

// Splits at CRLF only, so a file with bare line feeds comes back as one entry with the feed still
// in it. The CRLF at the end adds no empty line. A file that cannot be opened gives an empty list,
// which no expected list here equals.
QStringList csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

} // namespace

// initTestCase fills one store, and each test then starts the real executable on it and examines
// the file, exit code and messages it leaves. The helpers stand under plain private because Qt
// Test would run a private slot without arguments as a test.
class EnergyCommandsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the store, the configurations and each output file, and is removed with them at the
    // end. The tests share it, so the names of output files matter where a test checks that
    // nothing was written.
    QTemporaryDir m_dir;
    QString m_db;

    QString folder() const { return m_dir.path(); }

    // Writes a configuration and returns its path. A file of the same name is overwritten, so a
    // test may ask for the same one again. The QFile is closed and flushed on return, before the
    // station can be started on it.
    QString config(const QString &name, const QByteArray &text)
    {
        const QString path = folder() + u'/' + name;
        QFile file(path);
        // A short write counts as a failure too. qFatal ends the whole run because QVERIFY returns
        // without a value and so cannot be used in a function that returns a string.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Starts the executable, waits for its end and keeps the exit code and the error text;
    // standard output is not kept.
    Run runStation(const QStringList &arguments, const QStringList &environment = {})
    {
        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each entry is split at its first equals sign only, so A=b=c sets A to b=c.
        for (const QString &pair : environment)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        station.setProcessEnvironment(env);
        station.start(QUORVANE_STATION_BIN, arguments);
        Run run;
        // True only for a process that ended within four minutes and did not crash. One still
        // running after that is killed when the QProcess goes out of scope.
        run.finished = station.waitForFinished(240'000) && station.exitStatus() == QProcess::NormalExit;
        run.exitCode = station.exitCode();
        run.errors = QString::fromUtf8(station.readAllStandardError());
        return run;
    }

    // The arguments that end most command lines here: the filled store and a configuration with or
    // without a tariff. The two have separate file names, so neither is written over the other.
    QStringList store(bool tariff = true)
    {
        return {u"--database"_s, m_db, u"--config"_s,
                config(tariff ? u"tariff.conf"_s : u"plain.conf"_s, siteFile(tariff))};
    }

    // pdftotext prints to standard output with the columns kept side by side and ends each page
    // with a form feed, at which the callers split. If it is not installed, fails or takes too
    // long, the text is empty and the page checks of the callers fail.
    QString pdfText(const QString &pdf)
    {
        QProcess text;
        text.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
        if (!text.waitForFinished(120'000) || text.exitCode() != 0)
            return {};
        return QString::fromUtf8(text.readAllStandardOutput());
    }

private slots:
    // M01 at 2 kW and M02 at 1 kW, read every minute from 2027-01-13 22:00 to 2027-01-17 02:00
    // local time; M02 not read on the 15th from 10:00 to 13:00.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = folder() + u"/energy.db"_s;
        // The store is created and opened through its own class, so the executable meets the same
        // tables as in use. The result is moved from because it holds a unique_ptr, which cannot
        // be copied.
        auto created = MeasurementStore::create(m_db);
        QVERIFY_OK(created);
        std::unique_ptr<MeasurementStore> db = std::move(created).value();
        QVERIFY_OK(db->open());
        // Two hours before midnight and two hours after the last one leave exactly three whole
        // days, the 14th to the 16th. The 17th has readings until 02:00 only, which is why the
        // tests expect it as missing.
        const qint64 from = localMs(QDate(2027, 1, 13), QTime(22, 0));
        const qint64 to = localMs(QDate(2027, 1, 17), QTime(2, 0));
        const qint64 gapFrom = localMs(QDate(2027, 1, 15), QTime(10, 0));
        const qint64 gapTo = localMs(QDate(2027, 1, 15), QTime(13, 0));
        QList<StationReading> batch;
        for (qint64 at = from; at <= to; at += kMinuteMs) {
            // The values are running counters, not consumption. At the start of the 15th 26 hours
            // have passed, so M01 stands at 5052, and a day later at 5100: the difference is the
            // 48 kWh expected below. M02 goes from 326 to 350, which makes 24.
            const double hours = double(at - from) / 3600000.0;
            batch.append(StationReading{u"plant"_s, Reading{u"M01.energy"_s, at, 5000 + 2 * hours}});
            // The last reading of M02 before the gap is at 09:59 and the next at 13:00, so 180 are
            // left out. The value at 10:00 is among them, and with it the end of the hour that
            // began at 09:00.
            if (at <= gapFrom - kMinuteMs || at >= gapTo)
                batch.append(StationReading{u"plant"_s, Reading{u"M02.energy"_s, at, 300 + hours}});
        }
        QVERIFY_OK(db->appendReadings(batch));
        // Closed before any test runs, so that the executable opens a finished file that no other
        // process holds.
        db->close();
    }

    // Each row gives the tariff switch, the arguments and the whole expected file, header
    // included, so an extra, absent or reordered line fails it.
    void shouldWriteTheFiguresOfEachMeterAndDayAsCsv_data()
    {
        QTest::addColumn<bool>("tariff");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");
        const QString header = u"meter,start,kwh,peak_kwh,flat_kwh,valley_kwh,cost,state"_s;
        // Both ends of the range are included. For M01, six peak hours at 2 kW make 12 kWh, ten
        // flat hours 20 and eight valley hours 16. The cost is 12 × 1.2 + 20 × 0.8 + 16 × 0.4 =
        // 14.4 + 16 + 6.4 = 36.8, and M02 comes to half of each.
        QTest::newRow("days with a tariff")
            << true
            << QStringList{u"--from"_s, u"2027-01-15"_s, u"--to"_s, u"2027-01-17"_s}
            // Every meter by default: the main window's two first, which read nothing here.
            << QStringList{header,
                           u"smart_meter,2027-01-15 00:00,,,,,,missing"_s,
                           u"smart_meter,2027-01-16 00:00,,,,,,missing"_s,
                           u"smart_meter,2027-01-17 00:00,,,,,,missing"_s,
                           u"digital_meter,2027-01-15 00:00,,,,,,missing"_s,
                           u"digital_meter,2027-01-16 00:00,,,,,,missing"_s,
                           u"digital_meter,2027-01-17 00:00,,,,,,missing"_s,
                           u"M01,2027-01-15 00:00,48,12,20,16,36.8,complete"_s,
                           u"M01,2027-01-16 00:00,48,12,20,16,36.8,complete"_s,
                           u"M01,2027-01-17 00:00,,,,,,missing"_s,
                           u"M02,2027-01-15 00:00,24,6,10,8,18.4,estimated"_s,
                           u"M02,2027-01-16 00:00,24,6,10,8,18.4,complete"_s,
                           u"M02,2027-01-17 00:00,,,,,,missing"_s};
        // Without prices the split and the cost stay empty instead of 0, while the total is still
        // given. M02 is asked for first and comes first: the rows follow the order of --meters.
        QTest::newRow("days without a tariff")
            << false << QStringList{u"--from"_s,     u"2027-01-16"_s, u"--to"_s,
                                    u"2027-01-16"_s, u"--meters"_s,   u"M02,M01"_s}
            << QStringList{header, u"M02,2027-01-16 00:00,24,,,,,complete"_s,
                           u"M01,2027-01-16 00:00,48,,,,,complete"_s};
        // The counter rises 181/60 kWh between 09:59 and 13:00, and spread evenly that is again 1
        // kWh for each hour. The hour from 09:00 is estimated as its end was not read; the one
        // from 13:00 has both ends and is complete. The tariff changes show as well: 06:00 is
        // valley and 07:00 flat, 10:00 is peak and 11:00 flat.
        QTest::newRow("hours across the gap")
            << true << QStringList{u"--from"_s, u"2027-01-15"_s, u"--to"_s,     u"2027-01-15"_s,
                                   u"--step"_s, u"hour"_s,       u"--meters"_s, u"M02"_s}
            << QStringList{header,
                           u"M02,2027-01-15 00:00,1,0,0,1,0.4,complete"_s,
                           u"M02,2027-01-15 01:00,1,0,0,1,0.4,complete"_s,
                           u"M02,2027-01-15 02:00,1,0,0,1,0.4,complete"_s,
                           u"M02,2027-01-15 03:00,1,0,0,1,0.4,complete"_s,
                           u"M02,2027-01-15 04:00,1,0,0,1,0.4,complete"_s,
                           u"M02,2027-01-15 05:00,1,0,0,1,0.4,complete"_s,
                           u"M02,2027-01-15 06:00,1,0,0,1,0.4,complete"_s,
                           u"M02,2027-01-15 07:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 08:00,1,1,0,0,1.2,complete"_s,
                           u"M02,2027-01-15 09:00,1,1,0,0,1.2,estimated"_s,
                           u"M02,2027-01-15 10:00,1,1,0,0,1.2,estimated"_s,
                           u"M02,2027-01-15 11:00,1,0,1,0,0.8,estimated"_s,
                           u"M02,2027-01-15 12:00,1,0,1,0,0.8,estimated"_s,
                           u"M02,2027-01-15 13:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 14:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 15:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 16:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 17:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 18:00,1,1,0,0,1.2,complete"_s,
                           u"M02,2027-01-15 19:00,1,1,0,0,1.2,complete"_s,
                           u"M02,2027-01-15 20:00,1,1,0,0,1.2,complete"_s,
                           u"M02,2027-01-15 21:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 22:00,1,0,1,0,0.8,complete"_s,
                           u"M02,2027-01-15 23:00,1,0,0,1,0.4,complete"_s};
        QTest::newRow("a month")
            << true
            << QStringList{u"--from"_s, u"2027-01-01"_s, u"--to"_s,     u"2027-01-31"_s,
                           u"--step"_s, u"month"_s,      u"--meters"_s, u"M01"_s}
            // Days of it without readings: the month has no value, never the sum of the others.
            << QStringList{header, u"M01,2027-01-01 00:00,,,,,,missing"_s};
    }
    void shouldWriteTheFiguresOfEachMeterAndDayAsCsv()
    {
        QFETCH(bool, tariff);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, lines);
        const QString path = folder() + u"/figures.csv"_s;
        // The rows share this path. Without the removal, a run that wrote nothing could be judged
        // by the file of the row before.
        QFile::remove(path);
        const Run run = runStation(QStringList{u"--energy-csv"_s, path} + arguments + store(tariff));
        QVERIFY(run.finished);
        // On failure the station's own error text is shown as the reason.
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(csvLines(path), lines);
    }

    // Numbers as numbers, the start as a date-time of the station's day, the header bold and frozen.
    void shouldWriteTheFiguresAsAWorkbook()
    {
        const QString path = folder() + u"/figures.xlsx"_s;
        const Run run = runStation(QStringList{u"--energy-xlsx"_s, path, u"--from"_s, u"2027-01-16"_s,
                                               u"--to"_s, u"2027-01-17"_s, u"--meters"_s, u"M01"_s} +
                                   store());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QProcess read;
        // The workbook is read back by a Python script and not by the code that wrote it. The
        // script prints what it found as JSON, and the build passes in both the interpreter and
        // the script's path.
        read.start(QUORVANE_PYTHON, {QUORVANE_READ_XLSX, path});
        QVERIFY(read.waitForFinished(120'000));
        QVERIFY2(read.exitCode() == 0, read.readAllStandardError().constData());
        const QJsonObject book = QJsonDocument::fromJson(read.readAllStandardOutput()).object();
        // A pane frozen at A2 keeps row 1, the header, in view while the rest scrolls.
        QCOMPARE(book.value(u"freeze"_s).toString(), u"A2"_s);
        const QJsonArray rows = book.value(u"rows"_s).toArray();
        // The header, the 16th with its figures and the 17th without.
        QCOMPARE(rows.size(), 3);
        const QStringList header{u"meter"_s,    u"start"_s,      u"kwh"_s,  u"peak_kwh"_s,
                                 u"flat_kwh"_s, u"valley_kwh"_s, u"cost"_s, u"state"_s};
        for (int i = 0; i < header.size(); ++i) {
            const QJsonObject cell = rows.at(0).toArray().at(i).toObject();
            QCOMPARE(cell.value(u"text"_s).toString(), header.at(i));
            QVERIFY(cell.value(u"bold"_s).toBool());
        }
        const QJsonArray day = rows.at(1).toArray();
        QCOMPARE(day.at(0).toObject().value(u"text"_s).toString(), u"M01"_s);
        // The cell holds the local start of the day. A value left in UTC would read 2027-01-15
        // 16:00:00.
        QCOMPARE(day.at(1).toObject().value(u"datetime"_s).toString(), u"2027-01-16 00:00:00"_s);
        QCOMPARE(day.at(1).toObject().value(u"format"_s).toString(), u"yyyy-mm-dd hh:mm"_s);
        // The script hands numbers over as text, so they are compared in its spelling, 48.0 and
        // not 48. They fill columns 2 to 6, from kwh to cost.
        const QStringList numbers{u"48.0"_s, u"12.0"_s, u"20.0"_s, u"16.0"_s, u"36.8"_s};
        for (int i = 0; i < numbers.size(); ++i)
            QCOMPARE(day.at(2 + i).toObject().value(u"number"_s).toString(), numbers.at(i));
        QCOMPARE(day.at(7).toObject().value(u"text"_s).toString(), u"complete"_s);
        // The missing day: its figures empty cells, never 0.
        const QJsonArray missing = rows.at(2).toArray();
        QCOMPARE(missing.at(1).toObject().value(u"datetime"_s).toString(), u"2027-01-17 00:00:00"_s);
        // An index past the end of a QJsonArray gives an undefined value, not null, so a row that
        // is too short fails here as well.
        for (int i = 2; i < 7; ++i)
            QVERIFY(missing.at(i).isNull());
        QCOMPARE(missing.at(7).toObject().value(u"text"_s).toString(), u"missing"_s);
    }

    // Every page's header and number, and the totals of the month and of the day.
    void shouldReportAMonthAndADayAsPdf_data()
    {
        // The period must stand on each page, while the texts may be on any. The page number is a
        // pattern in the report's language, filled in for each page by the test.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("pageNumber");
        // The further figures are M01's split over three days: 36 kWh peak, 60 flat and 48 valley.
        // The two words at the end are expected from the 15th of M02, which is estimated, and from
        // the days without readings. Unlike the month step of the CSV, which gives no value then,
        // the report does total the days it has.
        QTest::newRow("month")
            << QStringList{u"--month"_s, u"2027-01"_s, u"--meters"_s, u"M01,M02"_s} << u"2027-01"_s
            << u"zh"_s
            // M01: 3 days of 48 kWh, each 36.80; M02 the same at half; both 216 kWh, 165.60.
            << QStringList{u"144.000"_s, u"110.40"_s, u"72.000"_s, u"55.20"_s, u"216.000"_s, u"165.60"_s,
                           u"36.000"_s,  u"60.000"_s, u"48.000"_s, u"估算"_s,  u"缺失"_s}
            << u"第 %1 页 共 %2 页"_s;
        // A day's report goes by the hour, so the label of the hour in which the gap begins must
        // appear. It is asked for in English, which changes the words and the page number.
        QTest::newRow("day") << QStringList{u"--day"_s, u"2027-01-15"_s, u"--meters"_s, u"M02"_s}
                             << u"2027-01-15"_s << u"en"_s
                             << QStringList{u"24.000"_s, u"18.40"_s, u"Estimated"_s, u"09:00–10:00"_s}
                             << u"Page %1 of %2"_s;
    }
    void shouldReportAMonthAndADayAsPdf()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, period);
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        QFETCH(QString, pageNumber);
        const QString path = folder() + u"/report.pdf"_s;
        const Run run = runStation(QStringList{u"--energy-report"_s, path, u"--language"_s, language} +
                                   arguments + store());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // The form feed after the last page would leave an empty part at the end, which must not
        // count as a page.
        const QStringList pages = pdfText(path).split(u'\f', Qt::SkipEmptyParts);
        // With no pages at all the loop below would check nothing and pass.
        QVERIFY(!pages.isEmpty());
        for (qsizetype page = 0; page < pages.size(); ++page) {
            // The first arg() fills %1 with the page, counted from 1, and the second fills %2 with
            // the number of pages that pdftotext found. A total that differs from the real page
            // count therefore fails.
            QVERIFY2(pages.at(page).contains(pageNumber.arg(page + 1).arg(pages.size())),
                     qPrintable(pages.at(page)));
            QVERIFY(pages.at(page).contains(u"plant"_s));
            QVERIFY(pages.at(page).contains(period));
        }
        const QString all = pages.join(u'\n');
        for (const QString &text : texts)
            QVERIFY2(all.contains(text), qPrintable(text));
    }

    // A month of twelve meters runs to several pages, each headed and numbered of the same count.
    void shouldNumberEveryPageOfAManyMeterReport()
    {
        // The names are padded just as in siteFile, M01 to M12. Only the first two have readings
        // in the store, so the other ten are reported without figures.
        QStringList meters;
        for (int i = 1; i <= 12; ++i)
            meters << u"M%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        const QString path = folder() + u"/many.pdf"_s;
        // store() configures two meters only, and a meter that is not configured is refused, so
        // this run brings a configuration of its own with twelve.
        const Run run = runStation({u"--energy-report"_s, path, u"--month"_s, u"2027-01"_s, u"--meters"_s,
                                    meters.join(u','), u"--database"_s, m_db, u"--config"_s,
                                    config(u"many.conf"_s, siteFile(true, 12))});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        const QStringList pages = pdfText(path).split(u'\f', Qt::SkipEmptyParts);
        // At least one page for each meter is expected; how many more depends on the layout and is
        // left open.
        QVERIFY2(pages.size() >= 12, qPrintable(QString::number(pages.size())));
        for (qsizetype page = 0; page < pages.size(); ++page) {
            QVERIFY(pages.at(page).contains(u"第 %1 页 共 %2 页"_s.arg(page + 1).arg(pages.size())));
            QVERIFY(pages.at(page).contains(u"plant"_s));
            // The heading lists the meters after a full-width colon, beginning with M01. A meter's
            // own table has a space there instead, so the check on the last page cannot be met by
            // the heading alone.
            QVERIFY(pages.at(page).contains(u"表计：M01"_s));
        }
        // Each meter's table starts on some page, the last one's last.
        QVERIFY(pages.last().contains(u"表计 M12"_s));
    }

    // The @ stands for the output path, which is known only when the test runs. Each row is
    // refused for its arguments alone, with exit code 2, and the reason must name the argument or
    // the rule it breaks.
    void shouldRefuseWhatCannotBeExported_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        // A valid range shared by the rows whose fault lies elsewhere, so that a missing or wrong
        // date is not what gets refused.
        const QStringList days{u"--from"_s, u"2027-01-15"_s, u"--to"_s, u"2027-01-16"_s};
        // M09 is well formed but not configured, as siteFile ends at M02 here. The next row has a
        // name that is wrong in itself, and its refusal names the option.
        QTest::newRow("unknown meter")
            << QStringList{u"--energy-csv"_s, u"@"_s, u"--meters"_s, u"M01,M09"_s} + days << 2
            << u"Unknown meter M09"_s;
        QTest::newRow("not a meter's name")
            << QStringList{u"--energy-csv"_s, u"@"_s, u"--meters"_s, u"M 1"_s} + days << 2
            << u"--meters: \"M 1\""_s;
        // Correct in form but not in the calendar: February 2027 has 28 days.
        QTest::newRow("bad date") << QStringList{u"--energy-xlsx"_s, u"@"_s,    u"--from"_s,
                                                 u"2027-02-30"_s,    u"--to"_s, u"2027-03-01"_s}
                                  << 2 << u"--from needs a date as \"YYYY-MM-DD\", not \"2027-02-30\""_s;
        QTest::newRow("from after to") << QStringList{u"--energy-csv"_s, u"@"_s,    u"--from"_s,
                                                      u"2027-01-16"_s,   u"--to"_s, u"2027-01-15"_s}
                                       << 2 << u"--from 2027-01-16 is after --to 2027-01-15"_s;
        QTest::newRow("no range") << QStringList{u"--energy-csv"_s, u"@"_s} << 2
                                  << u"needs --from and --to"_s;
        QTest::newRow("bad step") << QStringList{u"--energy-csv"_s, u"@"_s, u"--step"_s, u"week"_s} + days
                                  << 2 << u"--step"_s;
        // Neither 2025 nor 2026 is a leap year, so with both ends included the range has 365 + 365
        // = 730 days, which is refused by the hour.
        QTest::newRow("hours of two years")
            << QStringList{u"--energy-csv"_s, u"@"_s,          u"--from"_s, u"2025-01-01"_s,
                           u"--to"_s,         u"2026-12-31"_s, u"--step"_s, u"hour"_s}
            << 2 << u"spans 730 days"_s;
        QTest::newRow("two files") << QStringList{u"--energy-csv"_s, u"@"_s, u"--energy-xlsx"_s, u"@"_s} +
                                          days
                                   << 2 << u"exclude each other"_s;
        QTest::newRow("month of an export")
            << QStringList{u"--energy-csv"_s, u"@"_s, u"--month"_s, u"2027-01"_s} << 2
            << u"--month and --day apply to --energy-report only"_s;
        QTest::newRow("report without a month")
            << QStringList{u"--energy-report"_s, u"@"_s} << 2 << u"needs either --month"_s;
        QTest::newRow("bad month") << QStringList{u"--energy-report"_s, u"@"_s, u"--month"_s, u"2027-13"_s}
                                   << 2 << u"--month needs a month as \"YYYY-MM\", not \"2027-13\""_s;
        QTest::newRow("report of an unknown meter")
            << QStringList{u"--energy-report"_s, u"@"_s, u"--day"_s, u"2027-01-15"_s, u"--meters"_s, u"M07"_s}
            << 2 << u"Unknown meter M07"_s;
        // The same --step hour is accepted for a CSV; a report takes no step at all.
        QTest::newRow("step of a report")
            << QStringList{u"--energy-report"_s, u"@"_s, u"--day"_s, u"2027-01-15"_s, u"--step"_s, u"hour"_s}
            << 2 << u"do not apply"_s;
        QTest::newRow("meters elsewhere")
            << QStringList{u"--export-csv"_s, u"@"_s, u"--meters"_s, u"M01"_s} << 2 << u"--meters"_s;
    }
    void shouldRefuseWhatCannotBeExported()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const QString path = folder() + u"/refused.out"_s;
        // Replaces the @ in each argument that has one, so the row with two files gets the same
        // path twice.
        arguments.replaceInStrings(u"@"_s, path);
        const Run run = runStation(arguments + store());
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
        // No test writes this name, so a file found here can only come from a refused run.
        QVERIFY(!QFile::exists(path));
    }

    // A store that is not there: the reason, exit 1, no file and no store made.
    void shouldTellAStoreThatCannotBeRead_data()
    {
        // The range is a column of its own because the report takes a month where the two exports
        // take days.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("range");
        QTest::newRow("csv") << u"--energy-csv"_s
                             << QStringList{u"--from"_s, u"2027-01-15"_s, u"--to"_s, u"2027-01-15"_s};
        QTest::newRow("xlsx") << u"--energy-xlsx"_s
                              << QStringList{u"--from"_s, u"2027-01-15"_s, u"--to"_s, u"2027-01-15"_s};
        QTest::newRow("report") << u"--energy-report"_s << QStringList{u"--month"_s, u"2027-01"_s};
    }
    void shouldTellAStoreThatCannotBeRead()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, range);
        const QString path = folder() + u"/unread.out"_s;
        const QString missing = folder() + u"/mistyped.db"_s;
        // The configuration and the range are valid, which leaves the absent store as the only
        // thing that can fail.
        const Run run = runStation(
            QStringList{option, path} + range +
            QStringList{u"--database"_s, missing, u"--config"_s, config(u"tariff.conf"_s, siteFile(true))});
        QVERIFY(run.finished);
        // Exit code 1 marks a run that failed at its work, apart from the 2 given for refused
        // arguments.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(u"Cannot open the store"_s), qPrintable(run.errors));
        QVERIFY(!QFile::exists(path));
        // By default SQLite creates a database that is not there when it opens it, so a mistyped
        // path could leave an empty store behind.
        QVERIFY(!QFile::exists(missing));
    }

    // An older file at the path stays as it was when the export is refused or fails, and is
    // replaced whole when it succeeds.
    void shouldReplaceAnOlderFileOnlyWhenWhole()
    {
        const QString path = folder() + u"/older.csv"_s;
        {
            // The inner block closes the file, so its content is on disk before the station
            // starts.
            QFile older(path);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older\n");
        }
        // The arguments are in order but the store does not exist, so the run fails after it was
        // given the path of an existing file.
        Run run = runStation(QStringList{u"--energy-csv"_s, path, u"--from"_s, u"2027-01-15"_s, u"--to"_s,
                                         u"2027-01-15"_s, u"--database"_s, folder() + u"/none.db"_s});
        QCOMPARE(run.exitCode, 1);
        // The old text has no CRLF, so csvLines returns it as a single entry with its line feed,
        // unchanged.
        QCOMPARE(csvLines(path), QStringList{u"older\n"_s});
        run = runStation(QStringList{u"--energy-csv"_s, path, u"--from"_s, u"2027-01-15"_s, u"--to"_s,
                                     u"2027-01-15"_s, u"--meters"_s, u"M01"_s} +
                         store());
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // The header and the one day of M01, with nothing left of the old content.
        QCOMPARE(csvLines(path).size(), 2);
        // The wildcard and the hidden files also catch a temporary file left beside the target
        // under a longer name, such as older.csv with a suffix.
        QCOMPARE(QDir(folder()).entryList({u"older.csv*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"older.csv"_s});
    }
};

// This process needs no display: the PDF is made by the station in a process of its own and read
// here as text.
QTEST_GUILESS_MAIN(EnergyCommandsTest)
#include "tst_energy_commands.moc"
