#pragma once

// The engines' own command-line clients (sqlite3, psql) as the reference for the store's range
// reads: the same statement texts with the same values, in one script, its rows printed in the
// client's plain mode to /dev/null.

#include "MeasurementStore.h"
#include "SqlDialect.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quorvane {
class SqlMeasurementStore;
}

namespace quorvane::bench {

struct ToolRun
{
    bool ok = false;
    double milliseconds = 0;
    // Lines the client printed, when they were counted.
    qint64 lines = 0;
};

class CommandLineTool
{
public:
    // The client of that engine found on PATH for the store at location (a file path or a
    // postgresql:// URI); nullopt, with the reason printed, when it is not installed.
    static std::optional<CommandLineTool> forStore(StoreEngine engine, const QString &location);

    QString name() const { return m_name; }

    // The same client printing its rows as CSV (sqlite3's ".mode csv", psql --csv), the
    // reference of the CSV export.
    CommandLineTool csv() const;

    // The script that sends what the store's forEachRow sends for range, on a table whose
    // stored dates run from firstStored to lastStored: the stored-dates statement, then the
    // statement of each day with that day's values.
    QByteArray rangeScript(const TimeRange &range, const QDate &firstStored, const QDate &lastStored) const;
    // psql's own path for CSV, one statement for the whole range: COPY (SELECT the rows of the range
    // in time order) TO STDOUT WITH (FORMAT csv), the server writing every line.
    QByteArray copyScript(const TimeRange &range, const QDate &firstStored, const QDate &lastStored) const;
    // A statement that needs the table's schema and reads no row: the client's start-up, its
    // connection and the schema, which the store has already paid for when it reads.
    QByteArray startupScript() const;

    // Runs the client on the script (a file, written beforehand so that writing it is not
    // timed), its output to /dev/null (or the file outputPath), or counted when countLines.
    ToolRun run(const QString &scriptPath, bool countLines, const QString &outputPath = {}) const;

private:
    CommandLineTool(StoreEngine engine, const QString &name, const QStringList &command)
        : m_engine(engine)
        , m_name(name)
        , m_command(command)
    {}

    StoreEngine m_engine;
    QString m_name;
    QStringList m_command;
    bool m_csv = false;
};

// The first and the last date of the store's table, read with the store's own statement: the
// dates rangeScript() and copyScript() take. nullopt when the table holds no date.
std::optional<std::pair<QDate, QDate>> storedDates(SqlMeasurementStore &store);

// Writes a script for a client, or a file to compare, whole; false when it could not.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace quorvane::bench
