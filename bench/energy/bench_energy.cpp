// The energy of 40 meters over a year of readings (one every minute, --every S for another step that
// divides a minute), made once straight into table reading and its summary per minute and hour, in
// an SQLite file beside this program and, with QUORVANE_BENCH_PG, in a database of its own there:
//
//   bench_energy [--runs N] [--smoke] [--every S] [--engine sqlite|postgresql]
//
// month  readEnergy of a month of the 40 meters, per day, split by a tariff, against the same
//        figures from a plain scan of every reading
// year   the same for a year
//
// --smoke: three days, one run.
#include "BenchOptions.h"
#include "BigTable.h"
#include "EnergyCounters.h"
#include "EnergyReader.h"
#include "Figures.h"
#include "MeterQuantities.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

constexpr int kMeters = 40;
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
const QString kStation = u"bench"_s;
const char kUsage[] = "usage: bench_energy [--runs N] [--smoke] [--every S] [--engine sqlite|postgresql]";

void note(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// What is made: the local days of the year and one more on each side, every meter read every
// everyMs, meter n rising at 0.5 + n/20 kW from 1000·n kWh.
struct Made
{
    QTimeZone zone{"Asia/Shanghai"};
    QDate first;
    QDate last;
    qint64 everyMs = kMinuteMs;

    qint64 fromMs() const { return QDateTime(first.addDays(-1), QTime(0, 0), zone).toMSecsSinceEpoch(); }
    qint64 toMs() const { return QDateTime(last.addDays(2), QTime(0, 0), zone).toMSecsSinceEpoch(); }
    QString name() const
    {
        return u"bench_energy_%1_%2_%3s"_s.arg(first.toString(u"yyyyMMdd"_s), last.toString(u"yyyyMMdd"_s))
            .arg(everyMs / 1000);
    }
};

// The statements that fill the tables, in the engine's own SQL: the readings, then each step of the
// summary from the same formula, so the summary holds exactly what the readings give.
QStringList fillStatements(StoreEngine engine, const Made &made)
{
    const qint64 from = made.fromMs();
    const qint64 to = made.toMs();
    const bool sqlite = engine == StoreEngine::Sqlite;
    const QString value = sqlite ? u"(1000.0 * n + (0.5 + n / 20.0) * (%1 - %2) / 3600000.0)"_s
                                 : u"(1000.0::float8 * n + (0.5::float8 + n / 20.0::float8) * "
                                   "(%1 - %2)::float8 / 3600000.0::float8)"_s;
    const auto v = [&](const QString &at) { return value.arg(at).arg(from); };
    const QString point =
        sqlite ? u"printf('M%02d.energy', n)"_s : u"format('M%s.energy', lpad(n::text, 2, '0'))"_s;
    const auto time = [&](const QString &ms) {
        return sqlite ? ms : u"timestamptz 'epoch' + (%1) * interval '1 millisecond'"_s.arg(ms);
    };
    const auto series = [&](qint64 stepMs) {
        const qint64 count = (to - from) / stepMs;
        return sqlite ? u"(WITH RECURSIVE m(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM m WHERE n < %1), "
                        "s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %2) "
                        "SELECT n, %3 + i * %4 AS ms FROM m, s ORDER BY n, i)"_s.arg(kMeters)
                            .arg(count - 1)
                            .arg(from)
                            .arg(stepMs)
                      : u"(SELECT n, %3 + i * %4 AS ms FROM generate_series(1, %1) n, "
                        u"generate_series(0::bigint, %2) i "
                        "ORDER BY n, i)"_s.arg(kMeters)
                            .arg(count - 1)
                            .arg(from)
                            .arg(stepMs);
    };
    QStringList statements;
    statements << u"INSERT INTO reading (station, point, at, value) SELECT '%1', %2, %3, %4 FROM %5 g "
                  "WHERE true ON CONFLICT DO NOTHING"_s.arg(kStation, point, time(u"ms"_s), v(u"ms"_s),
                                                            series(made.everyMs));
    for (const auto &[table, stepMs] :
         {std::pair{u"reading_minute"_s, kMinuteMs}, std::pair{u"reading_hour"_s, kHourMs}}) {
        const QString lastAt = u"(ms + %1)"_s.arg(stepMs - made.everyMs);
        // One call of arg() for them all: a text put in is never searched again for places.
        statements
            << u"INSERT INTO %1 (station, point, at, count, low, high, first, first_at, last, last_at) "
               "SELECT '%2', %3, %4, %5, %6, %7, %6, %4, %7, %8 FROM %9 g WHERE true "
               "ON CONFLICT (station, point, at) DO NOTHING"_s.arg(
                   table, kStation, point, time(u"ms"_s), QString::number(stepMs / made.everyMs), v(u"ms"_s),
                   v(lastAt), time(lastAt), series(stepMs));
    }
    return statements;
}

// Fills the store's tables unless a complete fill is there (its mark is the last thing written).
bool fill(MeasurementStore &store, QSqlDatabase db, StoreEngine engine, const Made &made)
{
    QSqlQuery query(db);
    if (query.exec(u"SELECT 1 FROM bench_energy_made"_s) && query.next())
        return true;
    query.finish();
    // The store makes table reading, its summary and their triggers with its first reading, of a
    // station of its own so that it stands beside the made ones.
    const Result<qsizetype> first = store.appendReadings(
        {StationReading{u"bench-setup"_s, Reading{u"M01.energy"_s, made.fromMs(), 1000.0}}});
    if (!first) {
        note(u"readings: %1"_s.arg(first.error()));
        return false;
    }
    QElapsedTimer took;
    took.start();
    note(u"making %1 days of %2 meters, a reading every %3 s…"_s.arg(made.first.daysTo(made.last) + 3)
             .arg(kMeters)
             .arg(made.everyMs / 1000));
    QStringList statements{u"BEGIN"_s};
    // Written as the store's own transactions write: folded into the summary here, so the
    // triggers that mark hours for the catch-up leave them alone.
    statements << (engine == StoreEngine::Sqlite
                       ? u"UPDATE reading_summary_state SET folding = 1 WHERE id = 1"_s
                       : u"SET LOCAL quorvane.reading_summary = 'folded'"_s);
    statements << fillStatements(engine, made);
    if (engine == StoreEngine::Sqlite)
        statements << u"UPDATE reading_summary_state SET folding = NULL WHERE id = 1"_s;
    statements << u"CREATE TABLE bench_energy_made (made INTEGER)"_s
               << u"INSERT INTO bench_energy_made VALUES (1)"_s << u"COMMIT"_s;
    for (const QString &statement : std::as_const(statements)) {
        if (!query.exec(statement)) {
            note(u"%1: %2"_s.arg(statement.left(120), query.lastError().text()));
            query.exec(u"ROLLBACK"_s);
            return false;
        }
    }
    if (engine == StoreEngine::Postgres)
        query.exec(u"VACUUM ANALYZE"_s);
    note(u"made in %1 s"_s.arg(double(took.elapsed()) / 1000.0));
    return true;
}

Site benchSite(const Made &made)
{
    Site site;
    site.configured = true;
    site.station = kStation;
    const Result<MeterQuantity> energy = namedMeterQuantity(u"energy"_s, MeterProtocol::Dlt645_2007);
    for (int n = 1; n <= kMeters; ++n) {
        SiteMeter meter;
        meter.name = u"M%1"_s.arg(n, 2, 10, QChar(u'0'));
        meter.address = QString::number(100000000000LL + n);
        meter.quantities = {u"energy"_s};
        meter.points = {*energy};
        site.meters << meter;
    }
    site.energy.zone = made.zone;
    Tariff tariff;
    tariff.base.spans[size_t(TariffPeriod::Peak)] = {{8 * 60, 11 * 60}, {18 * 60, 21 * 60}};
    tariff.base.spans[size_t(TariffPeriod::Valley)] = {{23 * 60, 7 * 60}};
    tariff.base.prices = {1.2, 0.8, 0.4};
    site.energy.tariff = tariff;
    return site;
}

QStringList meterNames()
{
    QStringList names;
    for (int n = 1; n <= kMeters; ++n)
        names << u"M%1"_s.arg(n, 2, 10, QChar(u'0'));
    return names;
}

// Every reading of the range scanned, the same rules over them.
Result<QList<EnergyFigure>> scanEnergy(ReadingStore &store, const Site &site, const EnergyQuery &query)
{
    QList<EnergyFigure> figures;
    CounterQuery counters{kStation,
                          {},
                          QDateTime(query.from, QTime(0, 0), site.energy.zone).toMSecsSinceEpoch(),
                          QDateTime(query.to.addDays(1), QTime(0, 0), site.energy.zone).toMSecsSinceEpoch(),
                          CounterSource::Scan};
    for (const QString &meter : query.meters) {
        counters.meter = meter;
        const Result<MeterCounters> read = readCounters(store, site, counters);
        if (!read)
            return read.failure();
        figures += energyFigures(*read, {}, site.energy, query.from, query.to, query.step);
    }
    return figures;
}

double totalKwh(const QList<EnergyFigure> &figures)
{
    double total = 0;
    for (const EnergyFigure &figure : figures)
        total += figure.kwh.value_or(0);
    return total;
}

bool measure(const QString &engineName, MeasurementStore &store, const Made &made, const RunOptions &options,
             bool smoke)
{
    const Site site = benchSite(made);
    const QDate monthFirst = smoke ? made.first : QDate(made.first.year(), 6, 1);
    const QDate monthLast = smoke ? made.first.addDays(1) : monthFirst.addMonths(1).addDays(-1);
    const int runs = smoke ? 1 : options.runs;
    for (const auto &[span, from, to, target] :
         {std::tuple{smoke ? u"2 days"_s : u"a month"_s, monthFirst, monthLast, u"< 200 ms"_s},
          std::tuple{smoke ? u"3 days"_s : u"a year"_s, made.first, made.last, u"< 1000 ms"_s}}) {
        const EnergyQuery query{kStation, meterNames(), from, to, EnergyStep::Day};
        std::vector<double> summaryMs;
        std::vector<double> scanMs;
        double summaryKwh = 0;
        double scanKwh = 0;
        // A scan of a year takes long: fewer runs of it.
        const int scanRuns = std::max(1, std::min(runs, span == u"a year"_s ? 2 : runs));
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer took;
            took.start();
            const Result<QList<EnergyFigure>> read = readEnergy(store, site, query);
            summaryMs.push_back(double(took.nsecsElapsed()) / 1e6);
            if (!read) {
                note(read.error());
                return false;
            }
            summaryKwh = totalKwh(*read);
            if (run >= scanRuns)
                continue;
            took.restart();
            const Result<QList<EnergyFigure>> scanned = scanEnergy(store, site, query);
            scanMs.push_back(double(took.nsecsElapsed()) / 1e6);
            if (!scanned) {
                note(scanned.error());
                return false;
            }
            scanKwh = totalKwh(*scanned);
        }
        note(u"%1, %2: %3 kWh from the summary, %4 kWh from every reading"_s.arg(engineName, span)
                 .arg(summaryKwh, 0, 'f', 3)
                 .arg(scanKwh, 0, 'f', 3));
        printFigure(u"energy"_s,
                    u"%1: %2 of %3 meters per day from the summary (against a scan of every reading)"_s
                        .arg(engineName, span)
                        .arg(kMeters),
                    median(summaryMs), u"ms"_s, median(scanMs), target);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options))
        return 2;
    const std::optional<double> every = takeNumberOption(argc, argv, "--every");
    const QString only = takeEngineOption(argc, argv);
    if (!refuseLeftovers(argc, argv, kUsage))
        return 2;
    Made made;
    made.first = QDate(2026, 1, 1);
    made.last = options.smoke ? QDate(2026, 1, 3) : QDate(2026, 12, 31);
    made.everyMs = qint64(every.value_or(60) * 1000);
    if (made.everyMs < 1000 || kMinuteMs % made.everyMs != 0) {
        note(u"--every takes a number of seconds that divides a minute"_s);
        return 2;
    }

    bool ok = true;
    if (only != u"postgresql") {
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(made.name() + u".db"_s);
        auto file = SqlMeasurementStore::file(path);
        if (Status opened = file->open(); !opened) {
            note(u"open %1: %2"_s.arg(path, opened.error()));
            return 1;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench-energy-fill"_s);
            db.setDatabaseName(path);
            ok = db.open() && fill(*file, db, StoreEngine::Sqlite, made);
            db.close();
        }
        QSqlDatabase::removeDatabase(u"bench-energy-fill"_s);
        ok = ok && measure(u"SQLite"_s, *file, made, options, options.smoke);
        file->close();
    }
    const QString server = only == u"sqlite" ? QString() : benchServer();
    if (!server.isEmpty()) {
        const QString database = made.name();
        if (!createServerDatabase(server, database))
            return 1;
        const QString uri = withDatabase(server, database);
        const Result<ServerAddress> address = ServerAddress::parse(uri);
        if (!address) {
            note(address.error());
            return 1;
        }
        auto serverStore = SqlMeasurementStore::server(*address);
        if (Status opened = serverStore->open(); !opened) {
            note(u"open %1: %2"_s.arg(uri, opened.error()));
            return 1;
        }
        bool filled = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"bench-energy-fill"_s);
            db.setHostName(address->host);
            db.setPort(address->port);
            db.setUserName(address->user);
            db.setDatabaseName(address->database);
            db.setConnectOptions(address->connectOptions());
            filled = db.open() && fill(*serverStore, db, StoreEngine::Postgres, made);
            if (!db.isOpen())
                note(db.lastError().text());
            db.close();
        }
        QSqlDatabase::removeDatabase(u"bench-energy-fill"_s);
        ok = filled && measure(u"PostgreSQL"_s, *serverStore, made, options, options.smoke) && ok;
    } else if (only != u"sqlite") {
        note(u"QUORVANE_BENCH_PG not set: no PostgreSQL figures"_s);
    }
    return ok ? 0 : 1;
}
