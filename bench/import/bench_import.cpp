// The migration from the old program: --import-rows of the built station taking a million rows of
// table data written as `mdb-export text.mdb data` writes them (its default date-time form) into a
// new SQLite store, every row checked and looked up, the summary brought up to date after; and the
// same file again, every row found already there. Beside it the reference, sqlite3's own .import
// of the same CSV into a table of the same five columns and index, which checks nothing and keeps
// no summary. On a server (QUORVANE_BENCH_PG) the import into a database of its own too.
//
//   bench_import [--runs N] [--smoke] [--rows N]
#include "BenchOptions.h"
#include "BigTable.h"
#include "Figures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

bool writeExport(const QString &path, qint64 rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "日期,时间,智能表电能kwh,数字表电能kwh,温度℃\n";
    const QDateTime first(QDate(2012, 3, 1), QTime(0, 0));
    for (qint64 i = 0; i < rows; ++i) {
        const QDateTime at = first.addSecs(i);
        text += "\"" + at.date().toString(u"MM/dd/yy").toLatin1() + " 00:00:00\",\"12/30/99 " +
                at.time().toString(u"HH:mm:ss").toLatin1() + "\",\"" +
                QByteArray::number(1000 + i / 3600.0, 'f', 1) + "\",\"" +
                QByteArray::number(2000 + i / 7200.0, 'f', 1) + "\",\" " +
                QByteArray::number(20 + (i % 100) / 10.0, 'f', 1) + "\"\n";
        if (text.size() > (1 << 20)) {
            if (file.write(text) != text.size())
                return false;
            text.clear();
        }
    }
    return file.write(text) == text.size() && file.flush();
}

// Milliseconds the process took, or a negative number when it failed.
double timed(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30 * 60 * 1000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().left(2000).constData());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options))
        return 2;
    const qint64 rows =
        qint64(takeNumberOption(argc, argv, "--rows").value_or(options.smoke ? 20000 : 1000000));
    if (!refuseLeftovers(argc, argv, "bench_import [--runs N] [--smoke] [--rows N]"))
        return 2;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString csv = dir.filePath(u"data.csv"_s);
    if (!dir.isValid() || !writeExport(csv, rows)) {
        std::fprintf(stderr, "cannot write the export\n");
        return 1;
    }
    const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
    const QString psql = QStandardPaths::findExecutable(u"psql"_s);
    const QString server = benchServer();
    std::vector<double> first, again, reference, onServer;
    for (int run = 0; run < options.runs; ++run) {
        const QString store = dir.filePath(u"run%1.db"_s.arg(run));
        const double took = timed(QUORVANE_STATION_EXE, {u"--import-rows"_s, csv, u"--database"_s, store});
        const double tookAgain =
            timed(QUORVANE_STATION_EXE, {u"--import-rows"_s, csv, u"--database"_s, store});
        if (took < 0 || tookAgain < 0)
            return 1;
        first.push_back(took);
        again.push_back(tookAgain);
        if (!sqlite3.isEmpty()) {
            const QString plain = dir.filePath(u"plain%1.db"_s.arg(run));
            const QByteArray script =
                QString::fromUtf8(
                    "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\nCREATE TABLE data (\"日期\" TEXT, "
                    "\"时间\" "
                    "TEXT, \"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT);\nCREATE INDEX "
                    "data_date_time ON data (\"日期\", \"时间\");\n.import --csv --skip 1 %1 data\n")
                    .arg(csv)
                    .toUtf8();
            const double plainTook = timed(sqlite3, {plain}, script);
            if (plainTook >= 0)
                reference.push_back(plainTook);
        }
        if (!server.isEmpty() && !psql.isEmpty()) {
            const QString name = u"quorvane_bench_import"_s;
            if (timed(psql, {u"-X"_s, u"-q"_s, u"-d"_s, server, u"-c"_s, u"DROP DATABASE IF EXISTS "_s + name,
                             u"-c"_s, u"CREATE DATABASE "_s + name}) < 0)
                return 1;
            const double serverTook = timed(
                QUORVANE_STATION_EXE, {u"--import-rows"_s, csv, u"--database"_s, withDatabase(server, name)});
            if (serverTook < 0)
                return 1;
            onServer.push_back(serverTook);
        }
        QFile::remove(store);
    }
    const QString measure = u"--import-rows of %1 rows (mdb-export's CSV) into a new file"_s.arg(rows);
    printFigure(u"store"_s, measure, median(first) / 1000, u"s"_s,
                reference.empty() ? std::nullopt : std::optional(median(reference) / 1000),
                u"a million in seconds"_s);
    printFigure(u"store"_s, u"--import-rows of the same %1 rows again, all already there"_s.arg(rows),
                median(again) / 1000, u"s"_s, std::nullopt, u"-"_s);
    if (!onServer.empty())
        printFigure(u"store"_s, u"--import-rows of %1 rows into a new PostgreSQL database"_s.arg(rows),
                    median(onServer) / 1000, u"s"_s, std::nullopt, u"a million in seconds"_s);
    return 0;
}
