// /api/chart's answer against the sqlite3 client bucketing the same summary, on the large table of
// one row per second (a year by default).
//
//   bench_chart_api [--runs N] [--smoke] [--days N]
//
// Each figure is the answer the HTTP output's chart reader makes for the smart meter's series of a
// day, 30 days and a year (from the first second of the first day to the last of the last): the
// summary read on an open store (its catch-up check included), the points joined into steps and
// the JSON body written, as ChartReader does for a GET. The reference is sqlite3 running one
// statement on the same file that joins the same minutes (or hours) of the summary into the same
// steps, their rows, lowest and highest, its rows printed to /dev/null; its start-up (the same
// client running a statement that reads no row) is measured in the same runs and taken off. Runs
// alternate between the two, after one of each that is not timed, whose step counts are compared.
#include "BenchOptions.h"
#include "BigTable.h"
#include "ChartPoints.h"
#include "CommandLineTool.h"
#include "Figures.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

struct Measure
{
    QString name;
    int firstDay = 0;
    int days = 1;
};

// The steps of the answer in one statement: each summary row of the range with rows, by its start
// in seconds from the first minute (hour) of the range, divided by the step.
QByteArray referenceScript(const ChartRequest &request, const QJsonObject &answer)
{
    const bool minutes = answer.value(u"level").toString() == u"minute";
    const qint64 step = answer.value(u"stepSeconds").toInteger();
    const QString table = minutes ? u"data_minute_smart"_s : u"data_hour_smart"_s;
    const QString origin =
        request.from.toString(minutes ? u"yyyy-MM-dd HH:mm:00"_s : u"yyyy-MM-dd HH:00:00"_s);
    const QString sql =
        u"SELECT (strftime('%s', day || ' ' || minute) - strftime('%s', '%1')) / %2 AS step, sum(rows), "
        "min(CASE WHEN numbers > 0 THEN low END), max(CASE WHEN numbers > 0 THEN high END) FROM %3 "
        "WHERE day BETWEEN '%4' AND '%5' AND rows > 0 GROUP BY step ORDER BY step;\n"_s.arg(
            origin, QString::number(step), table, request.from.date().toString(u"yyyy-MM-dd"_s),
            request.to.date().toString(u"yyyy-MM-dd"_s));
    return ".mode list\n" + sql.toUtf8();
}

std::optional<QByteArray> answerOf(MeasurementStore &store, const ChartRequest &request, double *ms,
                                   QJsonObject *answer = nullptr)
{
    const std::atomic<bool> stop{false};
    QElapsedTimer elapsed;
    elapsed.start();
    const Result<QJsonObject> points = readChartPoints(store, request, 60000, stop);
    if (!points) {
        std::fprintf(stderr, "chart: %s\n", qPrintable(points.error()));
        return std::nullopt;
    }
    const QByteArray body = QJsonDocument(*points).toJson(QJsonDocument::Compact);
    *ms = double(elapsed.nsecsElapsed()) / 1e6;
    if (answer)
        *answer = *points;
    return body;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<TableBenchOptions> given = takeTableBenchOptions(
        argc, argv, "bench_chart_api [--runs N] [--smoke] [--days N]", EngineOption::Refused);
    if (!given)
        return 2;
    const RunOptions &options = given->run;
    const int tableDays = given->tableDays;
    const QList<Measure> measures{
        {u"a day"_s, tableDays / 2, 1},
        {u"30 days"_s, 0, std::min(30, tableDays)},
        {u"a year"_s, 0, std::min(366, tableDays)},
    };

    const QString path = tableFile(tableDays);
    if (!buildTable(path, tableDays))
        return 1;
    auto store = SqlMeasurementStore::file(path);
    if (!completeThroughStore(*store))
        return 1;
    if (Status opened = store->open(); !opened) {
        std::fprintf(stderr, "open %s: %s\n", qPrintable(path), qPrintable(opened.error()));
        return 1;
    }
    const std::optional<CommandLineTool> sqlite3 = CommandLineTool::forStore(StoreEngine::Sqlite, path);
    QTemporaryDir scratch;
    const QString script = scratch.filePath(u"chart.sql"_s);
    const QString startupScript = scratch.filePath(u"startup.sql"_s);
    if (!scratch.isValid() || (sqlite3 && !writeFile(startupScript, sqlite3->startupScript())))
        return 1;

    bool ok = true;
    for (const Measure &measure : measures) {
        ChartRequest request;
        request.series = SummarySeries::SmartMeter;
        request.from = QDateTime(kFirstDay.addDays(measure.firstDay), QTime(0, 0));
        request.to = QDateTime(kFirstDay.addDays(measure.firstDay + measure.days - 1), QTime(23, 59, 59));

        double ms = 0;
        QJsonObject answer;
        const auto body = answerOf(*store, request, &ms, &answer);
        if (!body)
            return 1;
        const qsizetype points = answer.value(u"points").toArray().size();
        if (sqlite3) {
            if (!writeFile(script, referenceScript(request, answer)))
                return 1;
            const ToolRun counted = sqlite3->run(script, true);
            if (!counted.ok || counted.lines != points) {
                std::fprintf(stderr, "sqlite3 gave %lld steps, the answer %lld\n", counted.lines,
                             qint64(points));
                ok = false;
            }
        }
        std::fprintf(stderr, "%s: %lld points, %s level, %lld bytes of JSON\n", qPrintable(measure.name),
                     qint64(points), qPrintable(answer.value(u"level").toString()), qint64(body->size()));

        std::vector<double> timesOurs, timesTheirs, startup;
        for (int run = 0; run < options.runs; ++run) {
            if (!answerOf(*store, request, &ms))
                return 1;
            timesOurs.push_back(ms);
            if (sqlite3) {
                const ToolRun reference = sqlite3->run(script, false);
                const ToolRun started = sqlite3->run(startupScript, false);
                if (!reference.ok || !started.ok)
                    return 1;
                timesTheirs.push_back(reference.milliseconds);
                startup.push_back(started.milliseconds);
            }
            std::fprintf(stderr, "  run %d: %.2f ms, sqlite3 %.2f ms (start-up %.2f ms)\n", run + 1, ms,
                         timesTheirs.empty() ? 0.0 : timesTheirs.back(),
                         startup.empty() ? 0.0 : startup.back());
        }
        std::optional<double> reference;
        if (sqlite3)
            reference = median(timesTheirs) - median(startup);
        printFigure(
            u"http"_s,
            u"/api/chart answer, %1 (%2 points by the %3), SQLite, against sqlite3 bucketing the same "
            "summary in one statement, start-up taken off"_s.arg(measure.name)
                .arg(points)
                .arg(answer.value(u"level").toString()),
            median(timesOurs), u"ms"_s, reference, u"<= 2x reference"_s);
    }
    store->close();
    return ok ? 0 : 1;
}
