// The export a window of points starts: on a background job over a connection of its own, the file
// written as the command line writes it, and a cancel leaving the older file at the path.
#include "HistoryFixture.h"
#include "PointExportJob.h"
#include "ResultVerify.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr qint64 kBase = 1767225600000; // 2026-01-01 00:00:00 UTC
// Enough seconds that a cancel asked at once comes long before the end.
constexpr int kSeconds = 100000;
const QByteArray kOlderFile = "an older export that must survive\n";

PointExport everything()
{
    return PointExport{u"north"_s, {{u"M01.energy"_s, u"kWh"_s}}, kBase, kBase + kSeconds * 1000LL};
}

} // namespace

class PointExportJobTest : public QObject
{
    Q_OBJECT

private:
    testing::StoreFile m_file;
    QString folder() const { return QFileInfo(m_file.path()).absolutePath(); }

private slots:
    void initTestCase()
    {
        QList<StationReading> readings;
        for (int s = 0; s < kSeconds; ++s)
            readings.append({u"north"_s, {u"M01.energy"_s, kBase + s * 1000LL, 10 + s / 100.0}});
        auto store = m_file.connect();
        for (qsizetype i = 0; i < readings.size(); i += 50000)
            QVERIFY_OK(store->appendReadings(readings.mid(i, 50000)));
    }

    void shouldWriteTheFileOnABackgroundJob_data()
    {
        QTest::addColumn<PointFileFormat>("format");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("csv") << PointFileFormat::Csv << QByteArray("时间,M01.energy (kWh)\r\n");
        QTest::newRow("xlsx") << PointFileFormat::Xlsx << QByteArray("PK\x03\x04");
    }
    void shouldWriteTheFileOnABackgroundJob()
    {
        QFETCH(PointFileFormat, format);
        QFETCH(QByteArray, start);
        QWidget window;
        const QString path = folder() + u"/whole.out"_s;
        BackgroundJob *job = startPointExport(&window, m_file.factory(), everything(), format, path);
        QSignalSpy finished(job, &BackgroundJob::finished);
        QVERIFY(finished.wait(240000));
        QVERIFY2(finished.first().at(0).value<Status>().ok(),
                 qPrintable(finished.first().at(0).value<Status>().error()));
        QVERIFY(!finished.first().at(1).toBool());
        delete job;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith(start));
        if (format == PointFileFormat::Csv)
            QCOMPARE(bytes.count("\r\n"), kSeconds + 1);
    }

    void shouldLeaveTheOlderFileWhenCancelled_data()
    {
        QTest::addColumn<PointFileFormat>("format");
        QTest::newRow("csv") << PointFileFormat::Csv;
        QTest::newRow("xlsx") << PointFileFormat::Xlsx;
    }
    void shouldLeaveTheOlderFileWhenCancelled()
    {
        QFETCH(PointFileFormat, format);
        QWidget window;
        const QString path = folder() + u"/cancelled.out"_s;
        {
            QFile older(path);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write(kOlderFile);
        }
        BackgroundJob *job = startPointExport(&window, m_file.factory(), everything(), format, path);
        QSignalSpy finished(job, &BackgroundJob::finished);
        job->cancel();
        QVERIFY(finished.wait(240000));
        QVERIFY(finished.first().at(1).toBool());
        QVERIFY(!finished.first().at(0).value<Status>().ok());
        delete job;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kOlderFile);
    }
};

QTEST_MAIN(PointExportJobTest)
#include "tst_point_export_job.moc"
