#include "ImportRowsCommand.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "ExportedRows.h"
#include "MeasurementStore.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

namespace quorvane {

namespace {

// Rows a transaction: short enough that a station logging into the same file meanwhile waits
// for its lock a few milliseconds only.
constexpr qsizetype kRowsPerBatch = 5000;
constexpr int kRefusalsListed = 20;
// Years of rows of one second each, and more.
constexpr qint64 kMostLines = 2'000'000'000;
// A station logging into the file holds its lock for a commit at a time.
constexpr int kImportBusyTimeoutMs = 10000;

struct Counts
{
    qint64 read = 0;
    qint64 added = 0;
    qint64 alreadyThere = 0;
    qint64 refused = 0;
    QStringList refusals; // the first kRefusalsListed
};

void refuse(Counts *counts, qint64 line, const QString &why)
{
    ++counts->refused;
    if (counts->refusals.size() < kRefusalsListed)
        counts->refusals << QString("line %1: %2").arg(line).arg(why);
}

void report(const Counts &counts)
{
    writeLine(stdout, QString("read %1 rows: %2 added, %3 already there, %4 refused")
                          .arg(counts.read)
                          .arg(counts.added)
                          .arg(counts.alreadyThere)
                          .arg(counts.refused));
    for (const QString &refusal : counts.refusals)
        writeLine(stdout, refusal);
    if (counts.refused > counts.refusals.size())
        writeLine(stdout, QString("and %1 more lines refused").arg(counts.refused - counts.refusals.size()));
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int importRows(const ImportRowsRequest &request)
{
    QFile input;
    if (request.input == QLatin1String("-")) {
        if (!input.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            writeLine(stderr, "Cannot read standard input: " + input.errorString());
            return kExitFailure;
        }
    } else {
        if (QFileInfo(request.input).isDir()) {
            writeLine(stderr, QString("Cannot read %1: it is a folder").arg(request.input));
            return kExitFailure;
        }
        // The store is SQLite's alone to open.
        if (sameFile(request.input, request.database)) {
            writeLine(stderr, QString("%1 is the store itself, not rows to import").arg(request.input));
            return kExitBadArguments;
        }
        input.setFileName(request.input);
        if (!input.open(QIODevice::ReadOnly)) {
            writeLine(stderr, QString("Cannot read %1: %2").arg(request.input, input.errorString()));
            return kExitFailure;
        }
    }

    Result<std::unique_ptr<MeasurementStore>> made = MeasurementStore::create(request.database);
    if (!made) {
        writeLine(stderr, made.error());
        return kExitBadArguments;
    }
    std::unique_ptr<MeasurementStore> store = std::move(made).value();
    if (auto *sql = dynamic_cast<SqlMeasurementStore *>(store.get()))
        sql->setBusyTimeout(kImportBusyTimeoutMs);

    ExportedLines lines(&input);
    const Result<std::optional<ExportedLines::Line>> header = lines.next();
    if (!header) {
        writeLine(stderr, QString("Cannot read %1: %2").arg(request.input, header.error()));
        return kExitFailure;
    }
    if (!*header) {
        writeLine(stderr, QString("%1 is empty: no header of table data").arg(request.input));
        return kExitFailure;
    }
    if (const Status checked = checkExportedHeader((*header)->text); !checked || (*header)->tooLong) {
        writeLine(stderr,
                  QString("%1: %2").arg(
                      request.input,
                      checked ? QString("line 1 is longer than %1 bytes").arg(ExportedLines::kMostLineBytes)
                              : checked.error()));
        return kExitFailure;
    }
    if (const Status opened = store->open(); !opened) {
        writeLine(stderr, QString("Cannot open the store %1: %2").arg(store->location(), opened.error()));
        return kExitFailure;
    }

    Counts counts;
    QList<MeasurementRow> batch;
    batch.reserve(kRowsPerBatch);
    const auto flush = [&]() -> Status {
        const Result<NewRows> done = store->appendNew(batch);
        batch.clear();
        if (!done)
            return done.failure();
        counts.added += done->added;
        counts.alreadyThere += done->alreadyThere;
        return {};
    };
    while (true) {
        const Result<std::optional<ExportedLines::Line>> next = lines.next();
        if (!next) {
            report(counts);
            writeLine(stderr, QString("Cannot read %1: %2").arg(request.input, next.error()));
            return kExitFailure;
        }
        if (!*next)
            break;
        const ExportedLines::Line &line = **next;
        if (line.number > kMostLines) {
            report(counts);
            writeLine(stderr, QString("%1 has more than %2 lines: the rest is not read")
                                  .arg(request.input)
                                  .arg(kMostLines));
            return kExitFailure;
        }
        if (!line.tooLong && line.text.isEmpty())
            continue;
        ++counts.read;
        if (line.tooLong) {
            refuse(&counts, line.number, QString("longer than %1 bytes").arg(ExportedLines::kMostLineBytes));
            continue;
        }
        Result<MeasurementRow> row = readExportedRow(line.text);
        if (!row) {
            refuse(&counts, line.number, row.error());
            continue;
        }
        batch.append(std::move(row).value());
        if (batch.size() >= kRowsPerBatch) {
            if (const Status added = flush(); !added) {
                report(counts);
                writeLine(stderr, QString("Cannot add rows to %1: %2").arg(store->location(), added.error()));
                return kExitFailure;
            }
        }
    }
    if (const Status added = flush(); !added) {
        report(counts);
        writeLine(stderr, QString("Cannot add rows to %1: %2").arg(store->location(), added.error()));
        return kExitFailure;
    }
    report(counts);

    // The charts of long ranges draw from the summary: it takes in the rows added.
    while (true) {
        const Result<bool> current = store->catchUpSummary([](qint64, qint64) { return true; });
        if (!current) {
            writeLine(stderr, QString("The rows are in %1, but its summary is behind: %2 (the station brings "
                                      "it up to date at its next start)")
                                  .arg(store->location(), current.error()));
            return kExitFailure;
        }
        if (*current)
            break;
    }
    return counts.refused > 0 ? kExitFailure : 0;
}

} // namespace

int runImportRows(int &argc, char **argv, const ImportRowsRequest &request)
{
    QCoreApplication app(argc, argv);
    return importRows(request);
}

} // namespace quorvane
