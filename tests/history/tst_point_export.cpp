// The export of points on each engine: the CSV read back gives every reading's value exactly, at
// its second's local time, with the header naming each point and its unit; the XLSX as an
// independent reader (openpyxl) sees it: numbers as numbers, times as date-times, the header bold
// in a frozen row; an export that fails or is cancelled leaves the target as it was, and what is
// not a regular file is never replaced by an XLSX.
#include "PointExport.h"
#include "StoreTestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr qint64 kBase = 1767225600000; // 2026-01-01 00:00:00 UTC
const QByteArray kOlderFile = "an older export that must survive\n";

const QList<PointColumn> kColumns{
    {u"M01.energy"_s, u"kWh"_s}, {u"M01.power_factor"_s, {}}, {u"F1.flow"_s, u"m³/h, net"_s}};

// Values a meter or a register gives, of up to sixteen significant digits, negative and tiny ones
// among them; F1 read at other seconds, and not at all for a while.
QList<StationReading> readings()
{
    QList<StationReading> list;
    const QList<double> energies{0.1, 1000.25, 123456789.125, 999999.99, 7.0};
    const QList<double> factors{-0.5, 0.999, 1e-7, -1.0, 0.0};
    for (int i = 0; i < 5; ++i) {
        const qint64 at = kBase + i * 10000 + 250;
        list.append({u"north"_s, {u"M01.energy"_s, at, energies.at(i)}});
        list.append({u"north"_s, {u"M01.power_factor"_s, at, factors.at(i)}});
    }
    list.append({u"north"_s, {u"F1.flow"_s, kBase + 850, 12.5}});
    list.append({u"north"_s, {u"F1.flow"_s, kBase + 5000, -3.25}});
    return list;
}

PointExport wholeExport()
{
    return PointExport{u"north"_s, kColumns, kBase - 3600000, kBase + 3600000};
}

// The rows the readings give, as "local time|value|value|value", values as the shortest text of
// their double, an empty field where the point has no reading.
QStringList expectedRows()
{
    return {
        QDateTime::fromMSecsSinceEpoch(kBase).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"|0.1|-0.5|12.5"_s,
        QDateTime::fromMSecsSinceEpoch(kBase + 5000).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"|||-3.25"_s,
        QDateTime::fromMSecsSinceEpoch(kBase + 10000).toString(u"yyyy-MM-dd HH:mm:ss"_s) +
            u"|1000.25|0.999|"_s,
        QDateTime::fromMSecsSinceEpoch(kBase + 20000).toString(u"yyyy-MM-dd HH:mm:ss"_s) +
            u"|123456789.125|1e-07|"_s,
        QDateTime::fromMSecsSinceEpoch(kBase + 30000).toString(u"yyyy-MM-dd HH:mm:ss"_s) +
            u"|999999.99|-1|"_s,
        QDateTime::fromMSecsSinceEpoch(kBase + 40000).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"|7|0|"_s,
    };
}

// An RFC 4180 reader of the test's own: fields, quoted or not, of CRLF lines.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            fields << field;
            lines << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return lines;
}

// A value's field read back as a double and shown again: exactly the stored double, or not equal.
QString readBack(const QString &field)
{
    if (field.isEmpty())
        return {};
    bool ok = false;
    const double value = field.toDouble(&ok);
    return ok ? QString::number(value, 'g', QLocale::FloatingPointShortest) : u"<"_s + field + u'>';
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class PointExportTest : public quorvane::test::EngineSuite
{
    Q_OBJECT

public:
    PointExportTest()
        : EngineSuite(u"point_export"_s)
    {}

private:
    void prepare() override
    {
        if (openStore())
            QVERIFY_OK(m_store->appendReadings(readings()));
    }

private slots:
    void shouldReadTheCsvBackAsTheReadings_data()
    {
        QTest::addColumn<ByteOrderMark>("mark");
        QTest::newRow("plain") << ByteOrderMark::Without;
        QTest::newRow("for Excel") << ByteOrderMark::With;
    }
    void shouldReadTheCsvBackAsTheReadings()
    {
        QFETCH(ByteOrderMark, mark);
        const QString path = m_fixture.folder() + u"/points.csv"_s;
        qint64 told = -1;
        QVERIFY_OK(exportPointsCsv(
            *m_store, wholeExport(), path,
            [&told](qint64 rows) {
                told = rows;
                return true;
            },
            OutputFile::Reader::Wait, mark));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), mark == ByteOrderMark::With);
        if (mark == ByteOrderMark::With)
            bytes.remove(0, 3);
        const QList<QStringList> lines = parseCsv(QString::fromUtf8(bytes));
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), (QStringList{u"时间"_s, u"M01.energy (kWh)"_s, u"M01.power_factor"_s,
                                             u"F1.flow (m³/h, net)"_s}));
        // The unit with a comma is quoted, as any field of the data export is.
        QVERIFY(bytes.contains("\"F1.flow (m\xC2\xB3/h, net)\""));
        QStringList rows;
        for (const QStringList &fields : lines.mid(1)) {
            QStringList shown{fields.value(0)};
            for (const QString &field : fields.mid(1))
                shown << readBack(field);
            rows << shown.join(u'|');
        }
        QCOMPARE(rows, expectedRows());
        QCOMPARE(told, qint64(expectedRows().size()));
    }

    void shouldWriteTheXlsxAsAnIndependentReaderSeesIt()
    {
        const QString path = m_fixture.folder() + u"/points.xlsx"_s;
        QVERIFY_OK(exportPointsXlsx(*m_store, wholeExport(), path));
        QProcess reader;
        reader.start(QStringLiteral(QUORVANE_PYTHON), {QStringLiteral(QUORVANE_READ_XLSX), path});
        QVERIFY(reader.waitForFinished(120000));
        QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
        const QJsonObject book = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        QCOMPARE(book.value(u"sheets"_s).toArray().size(), 1);
        QCOMPARE(book.value(u"freeze"_s).toString(), u"A2"_s);
        const QJsonArray rows = book.value(u"rows"_s).toArray();
        QCOMPARE(rows.size(), expectedRows().size() + 1);
        const QJsonArray header = rows.at(0).toArray();
        QStringList names;
        for (const QJsonValue &cell : header) {
            QVERIFY(cell.toObject().value(u"bold"_s).toBool());
            names << cell.toObject().value(u"text"_s).toString();
        }
        QCOMPARE(names, (QStringList{u"时间"_s, u"M01.energy (kWh)"_s, u"M01.power_factor"_s,
                                     u"F1.flow (m³/h, net)"_s}));
        QStringList shown;
        for (qsizetype r = 1; r < rows.size(); ++r) {
            const QJsonArray cells = rows.at(r).toArray();
            QCOMPARE(cells.size(), header.size());
            const QJsonObject time = cells.at(0).toObject();
            QVERIFY2(time.contains(u"datetime"_s), "the time is not a date-time");
            QCOMPARE(time.value(u"format"_s).toString(), u"yyyy-mm-dd hh:mm:ss"_s);
            QStringList fields{time.value(u"datetime"_s).toString()};
            for (qsizetype c = 1; c < cells.size(); ++c) {
                if (cells.at(c).isNull()) {
                    fields << QString();
                    continue;
                }
                const QJsonObject value = cells.at(c).toObject();
                QVERIFY2(value.contains(u"number"_s), "a value is not a number");
                fields << readBack(value.value(u"number"_s).toString());
            }
            shown << fields.join(u'|');
        }
        QCOMPARE(shown, expectedRows());
    }

    // A cancel stops the export before its end: the file at the path is the older one, and no
    // temporary file is left beside it.
    void shouldLeaveTheTargetAsItWasWhenStopped_data()
    {
        QTest::addColumn<PointFileFormat>("format");
        QTest::newRow("csv") << PointFileFormat::Csv;
        QTest::newRow("xlsx") << PointFileFormat::Xlsx;
    }
    void shouldLeaveTheTargetAsItWasWhenStopped()
    {
        QFETCH(PointFileFormat, format);
        const QString folder = m_fixture.folder() + u"/out"_s;
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/points.file"_s;
        {
            QFile older(path);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write(kOlderFile);
        }
        JobProgress progress;
        progress.cancelRequested = true;
        qint64 rows = 0;
        const Status stopped = exportPoints(*m_store, wholeExport(), format, path, progress, &rows);
        QVERIFY(!stopped.ok());
        QCOMPARE(stopped.error(), u"已取消"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kOlderFile);
        QCOMPARE(folderEntries(folder), QStringList{u"points.file"_s});
        // Not cancelled, the same call replaces it whole.
        progress.cancelRequested = false;
        QVERIFY_OK(exportPoints(*m_store, wholeExport(), format, path, progress, &rows));
        QCOMPARE(rows, qint64(expectedRows().size()));
        QCOMPARE(progress.done.load(), rows);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() != kOlderFile);
        QCOMPARE(folderEntries(folder), QStringList{u"points.file"_s});
    }

    // One row more than a sheet holds: refused, saying why, once the sheet is full (the summary
    // counts only the minutes wholly within the range, one short of the rows here), and nothing is
    // left at the path or beside it.
    void shouldRefuseMoreRowsThanASheetHolds()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a million readings are put in place once, on the file");
        QList<StationReading> many;
        many.reserve(50000);
        const qint64 start = kBase + 86400000;
        for (qint64 s = 0; s <= kMostSheetRows; ++s) {
            many.append({u"north"_s, {u"M01.energy"_s, start + s * 1000, double(s)}});
            if (many.size() == 50000 || s == kMostSheetRows) {
                QVERIFY_OK(m_store->appendReadings(many));
                many.clear();
            }
        }
        const QString path = m_fixture.folder() + u"/many.xlsx"_s;
        const PointExport what{u"north"_s, {kColumns.first()}, start, start + (kMostSheetRows + 1) * 1000};
        const Status refused = exportPointsXlsx(*m_store, what, path);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().contains(u"1048576"_s), qPrintable(refused.error()));
        QVERIFY(!QFile::exists(path));
        QVERIFY(folderEntries(m_fixture.folder()).filter(u"many"_s).isEmpty());
        // One second less fits the sheet: the minute the range cuts, which holds the reading past
        // its end, counts for no more than it may.
        PointExport fits = what;
        fits.toMs -= 1000;
        const auto estimate = estimatePointRows(*m_store, fits.query());
        QVERIFY_OK(estimate);
        QVERIFY2(estimate->atLeast <= kMostSheetRows, qPrintable(QString::number(estimate->atLeast)));
        QVERIFY(estimate->atMost > kMostSheetRows);
    }

    // A workbook is a zip that is written by name: a FIFO or a device in its place is refused and
    // stays what it was.
    void shouldRefuseAnXlsxOverWhatIsNotARegularFile()
    {
        const QString fifo = m_fixture.folder() + u"/pipe.xlsx"_s;
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Status refused = exportPointsXlsx(*m_store, wholeExport(), fifo);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().contains(fifo), qPrintable(refused.error()));
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QVERIFY(!exportPointsXlsx(*m_store, wholeExport(), u"/dev/null"_s).ok());
        QCOMPARE(folderEntries(m_fixture.folder()).filter(u"pipe.xlsx"_s), QStringList{u"pipe.xlsx"_s});
    }
};

QTEST_GUILESS_MAIN(PointExportTest)
#include "tst_point_export.moc"
