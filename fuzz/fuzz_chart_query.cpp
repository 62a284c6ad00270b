// libFuzzer target: arbitrary bytes as the query of /api/chart, read as the HTTP server reads it;
// a request taken is answered from a small store whose rows sit around the turns of the clock
// (summer time, a leap day, a year's end), and the answer is checked against those rows.
#include "ChartPoints.h"
#include "FuzzCheck.h"
#include "MeasurementStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTimeZone>
#include <QUrl>

#include <sqlite3.h>

#include <ctime>
#include <memory>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

struct Stamp
{
    QDate day;
    QTime time;
};

QList<Stamp> seeded;
// Never destroyed: at exit the application object goes first, and a store closed after it would
// reach a torn-down SQL driver.
MeasurementStore *store = nullptr;

bool before(const QDate &day, const QTime &time, const QDate &otherDay, const QTime &otherTime)
{
    return day < otherDay || (day == otherDay && time < otherTime);
}

QTime truncated(const QTime &time, int secs)
{
    return QTime::fromMSecsSinceStartOfDay(time.msecsSinceStartOfDay() / (secs * 1000) * secs * 1000);
}

// The rows a request covers, counted from the rows as they were written: those from the start of
// from's minute (hour) to the end of to's, by the date and time written on them.
qint64 expectedRows(const ChartRequest &request, int stepSecs)
{
    const QTime first = truncated(request.from.time(), stepSecs);
    const QTime last = truncated(request.to.time(), stepSecs);
    qint64 rows = 0;
    for (const Stamp &stamp : seeded) {
        if (!before(stamp.day, truncated(stamp.time, stepSecs), request.from.date(), first) &&
            !before(request.to.date(), last, stamp.day, truncated(stamp.time, stepSecs)))
            ++rows;
    }
    return rows;
}

void seedStore(const QString &path)
{
    auto made = MeasurementStore::create(path, StoreAccess::Logging);
    check(made.ok());
    store = made->release();
    check(store->open().ok());

    // Rows written behind the store's back, as another program would: the summary takes them up
    // at the first read.
    for (const QDate day : {QDate(2024, 2, 29), QDate(2026, 3, 29), QDate(2026, 10, 25), QDate(2026, 12, 31),
                            QDate(2027, 1, 1)}) {
        for (int secs = 0; secs < 86400; secs += 397) {
            const QTime time = QTime::fromMSecsSinceStartOfDay(secs * 1000);
            // No clock shows a time of the hour summer time skips, so no station writes one.
            const QDateTime at(day, time);
            if (at.isValid() && at.time() == time)
                seeded.append({day, time});
        }
    }
    sqlite3 *db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO data VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr) ==
          SQLITE_OK);
    int n = 0;
    for (const Stamp &stamp : seeded) {
        const QByteArray day = stamp.day.toString(u"yyyy-MM-dd").toLatin1();
        const QByteArray time = stamp.time.toString(u"HH:mm:ss").toLatin1();
        const QByteArray value = QByteArray::number(++n % 977) + ".5";
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, day.constData(), int(day.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        for (int column = 3; column <= 5; ++column) {
            // Every seventh reading is missing, as a meter that did not answer leaves it.
            const QByteArray text = n % 7 == 0 ? QByteArray() : value;
            sqlite3_bind_text(insert, column, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        check(sqlite3_step(insert) == SQLITE_DONE);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3_close(db);
}

void checkAnswer(const ChartRequest &request, const QJsonObject &answer)
{
    const int stepSecs = answer.value(u"stepSeconds").toInt();
    const bool minutes = answer.value(u"level").toString() == u"minute";
    check(stepSecs > 0 && stepSecs % (minutes ? 60 : 3600) == 0);
    const QJsonArray points = answer.value(u"points").toArray();
    check(points.size() <= kMaxChartPoints);
    qint64 rows = 0;
    QDateTime previous;
    for (const QJsonValue &value : points) {
        const QJsonObject point = value.toObject();
        const QDateTime at = QDateTime::fromString(point.value(u"t").toString(), Qt::ISODate);
        check(at.isValid());
        check(!previous.isValid() || previous < at);
        previous = at;
        check(point.value(u"rows").toInteger() > 0);
        rows += point.value(u"rows").toInteger();
        if (!point.value(u"last").isNull()) {
            check(point.value(u"low").toDouble() <= point.value(u"last").toDouble());
            check(point.value(u"last").toDouble() <= point.value(u"high").toDouble());
        }
    }
    check(rows == answer.value(u"rows").toInteger());
    check(rows == expectedRows(request, minutes ? 60 : 3600));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // A zone with summer time, so that hours that are skipped or come twice are met.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    new QCoreApplication(*argc, *argv);
    const QString folder = fuzz::scratchFolder("fuzz_chart_query");
    QFile::remove(folder + QStringLiteral("/chart.db"));
    seedStore(folder + QStringLiteral("/chart.db"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the server has it: the request's path and query, percent-decoded by QUrl.
    const QUrl url(QStringLiteral("/api/chart?") + QString::fromUtf8(fuzz::bytesOf(data, size)));
    const Result<ChartRequest> request = parseChartRequest(QUrlQuery(url));
    if (!request)
        return 0;
    check(request->from.isValid() && request->to.isValid());
    check(request->from <= request->to);
    check(request->from.daysTo(request->to) <= kMaxChartDays);

    const std::atomic<bool> stop{false};
    const Result<QJsonObject> answer = readChartPoints(*store, *request, 60000, stop);
    check(answer.ok());
    checkAnswer(*request, *answer);
    return 0;
}
