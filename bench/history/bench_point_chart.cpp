// The points history over a year of ten points (a reading of each every 15 minutes, more than the
// chart draws one by one, so that it draws from the summary per hour), in an SQLite file made in a
// fresh folder beside this program:
//
//   bench_point_chart [--runs N] [--smoke]
//
// read   readPointChart of the year for a plot of 1000 pixel columns, on its own connection
// window "查询" in the points history window offscreen to its chart drawn (the read on its job's
//        thread, the series made and laid out), and the points the chart holds
//
// --smoke: three days, one run.
#include "BenchOptions.h"
#include "Figures.h"
#include "PointChart.h"
#include "PointHistory.h"
#include "RangePickers.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

constexpr int kPoints = 10;
constexpr qint64 kEveryMs = 15 * 60 * 1000;
constexpr int kColumns = 1000;
const QString kStation = u"bench"_s;
const char kUsage[] = "usage: bench_point_chart [--runs N] [--smoke]";

void note(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

QStringList pointNames()
{
    QStringList names;
    for (int m = 1; m <= kPoints; ++m)
        names << u"M%1.energy"_s.arg(m, 2, 10, QChar(u'0'));
    return names;
}

bool fill(const QString &path, const QDateTime &first, int days)
{
    auto made = MeasurementStore::create(path);
    if (!made || !(*made)->open().ok()) {
        note(u"store %1 cannot be made"_s.arg(path));
        return false;
    }
    const QStringList names = pointNames();
    const qint64 from = first.toMSecsSinceEpoch();
    const qint64 to = first.addDays(days).toMSecsSinceEpoch();
    QList<StationReading> batch;
    for (qint64 at = from; at < to; at += kEveryMs) {
        for (int p = 0; p < kPoints; ++p)
            batch.append({kStation, {names[p], at, 1000.0 * p + double((at - from) / kEveryMs) * 0.25}});
        if (batch.size() >= 50000 || at + kEveryMs >= to) {
            if (const Result<qsizetype> stored = (*made)->appendReadings(batch); !stored) {
                note(u"readings: %1"_s.arg(stored.error()));
                return false;
            }
            batch.clear();
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options) || !refuseLeftovers(argc, argv, kUsage))
        return 2;
    QApplication app(argc, argv);
    const int days = options.smoke ? 3 : 365;
    const int runs = options.smoke ? 1 : options.runs;

    QTemporaryDir folder(QDir(QCoreApplication::applicationDirPath()).filePath(u"point-chart-XXXXXX"_s));
    const QString path = folder.filePath(u"points.db"_s);
    const QDateTime first(QDate(2026, 1, 1), QTime(0, 0));
    note(u"making %1 days of %2 points…"_s.arg(days).arg(kPoints));
    if (!folder.isValid() || !fill(path, first, days))
        return 1;
    const qint64 fromMs = first.toMSecsSinceEpoch();
    const qint64 toMs = first.addDays(days).toMSecsSinceEpoch();
    const StoreFactory factory = [path]() -> MadeStore { return MeasurementStore::create(path); };

    std::vector<double> readMs;
    std::vector<double> windowMs;
    qint64 drawnPoints = 0;
    qint64 heldPoints = 0;
    for (int run = 0; run < runs; ++run) {
        {
            MadeStore store = factory();
            if (!store || !(*store)->open().ok())
                return 1;
            JobProgress progress;
            QElapsedTimer took;
            took.start();
            const Result<PointChartData> read =
                readPointChart(**store, kStation, pointNames(), fromMs, toMs, kColumns, progress);
            readMs.push_back(double(took.nsecsElapsed()) / 1e6);
            if (!read) {
                note(read.error());
                return 1;
            }
            drawnPoints = 0;
            for (const PointChartSeries &series : read->series)
                drawnPoints += series.drawnPoints();
        }
        QList<SitePoint> points;
        for (const QString &name : pointNames())
            points.append({name, name.section(u'.', 0, 0), u"energy"_s, u"kWh"_s});
        PointHistory window(factory, kStation, points);
        window.resize(1400, 900);
        window.show();
        window.choosePoints(pointNames());
        const QDate last = first.addDays(days - 1).date();
        window.pickers()->setRange({first.date(), last, QTime(0, 0, 0), QTime(23, 59, 59)});
        QCoreApplication::processEvents();
        QEventLoop loop;
        bool drawn = false;
        QObject::connect(&window, &PointHistory::queryFinished, &loop, [&](bool ok) {
            drawn = ok;
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QElapsedTimer took;
        took.start();
        window.findChild<QPushButton *>(u"queryButton"_s)->click();
        loop.exec();
        if (!drawn)
            return 1;
        // The chart laid out and painted once, as the operator sees it.
        window.chartView()->grab();
        windowMs.push_back(double(took.nsecsElapsed()) / 1e6);
        heldPoints = 0;
        for (QAbstractSeries *s : window.chart()->series()) {
            if (auto *line = qobject_cast<QLineSeries *>(s))
                heldPoints += line->count();
            else if (auto *band = qobject_cast<QAreaSeries *>(s))
                heldPoints += band->upperSeries()->count() + band->lowerSeries()->count();
        }
    }
    const QString span = options.smoke ? u"3 days"_s : u"a year"_s;
    printFigure(u"points history"_s, u"%1 of 10 points read for the chart (summary per hour)"_s.arg(span),
                median(readMs), u"ms"_s, std::nullopt, u"< 1000 ms"_s);
    printFigure(u"points history"_s, u"%1 of 10 points, 查询 to the chart drawn"_s.arg(span),
                median(windowMs), u"ms"_s, std::nullopt, u"< 1000 ms"_s);
    printFigure(u"points history"_s, u"points the chart holds for %1 of 10 points"_s.arg(span),
                double(heldPoints), u"points"_s, std::nullopt, u"≤ 3 a pixel column a point"_s);
    note(u"reduced points: %1"_s.arg(drawnPoints));
    return 0;
}
