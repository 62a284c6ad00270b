#pragma once

#include "MeasurementStore.h"
#include "PgRowWriter.h"
#include "RowReader.h"
#include "ServerAddress.h"
#include "SqlDialect.h"
#include "SummaryTables.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace quorvane {

class RangeQuery;
class ReadingSummary;
struct BoundStatement;

// Table data on SQLite (a file) or PostgreSQL (a server) through Qt SQL. The engines differ in
// their SqlDialect (statements, connection and session set-up), in the summary's change tracker
// (SummaryChangeTracker) and in the reader of a range's rows (RowReader), the last two chosen once
// from the dialect. The connection stays open between calls; its name is unique to this object, so
// several stores (and clones for other threads) never share one.
//
// Its work is in three files: the connection and its schema (SqlMeasurementStore.cpp), the
// appends (SqlStoreWrites.cpp), the reads (SqlStoreReads.cpp) and the retention (SqlStoreRetention.cpp).
class SqlMeasurementStore final : public MeasurementStore
{
public:
    static std::unique_ptr<SqlMeasurementStore> file(const QString &path,
                                                     StoreAccess access = StoreAccess::Logging);
    static std::unique_ptr<SqlMeasurementStore> server(const ServerAddress &address,
                                                       StoreAccess access = StoreAccess::Logging);
    ~SqlMeasurementStore() override;

    StoreEngine engine() const { return m_dialect.engine; }
    StoreAccess access() const { return m_access; }
    QString connectionName() const { return m_connectionName; }
    bool isOpen() const;

    // Statements run on every new connection right after it opens, before the table is checked
    // (for instance an SQLite page limit); kept by clone().
    void setSessionStatements(const QStringList &statements) { m_sessionStatements = statements; }
    // How long an SQLite write waits for another writer's lock before it fails (default 1 s: the
    // logger writes on a thread of its own, so the wait stalls no window, while a commit of another
    // writer, its fsync included, can take hundreds of milliseconds on a busy disk).
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }

    QString location() const override;
    QString kind() const override;
    std::unique_ptr<MeasurementStore> clone() const override;

    Status open() override;
    void close() override;

    Status append(const MeasurementRow &row) override;
    Status appendWaiting(const QList<MeasurementRow> &rows) override;
    Result<qsizetype> appendNumbered(const QList<SpooledRow> &rows) override;
    QString spoolPath() const override;
    QStringList otherSpoolPaths() const override;
    QStringList otherReadingSpoolPaths() const override;
    void setBoundedWaits() override { m_boundedWaits = true; }
    Result<qsizetype> appendReadings(const QList<StationReading> &readings) override;
    Result<RetentionStep> deleteRawRows(const QDateTime &before, qint64 most) override;
    Result<qint64> giveBackSpace(qint64 pages) override;
    Result<std::optional<QDateTime>> rawKeptFrom() override;
    Result<qsizetype> appendAlarmEvents(const QList<AlarmEvent> &events) override;
    Result<QList<AlarmEvent>> alarmEvents(const QString &station, int perAlarm, int latest) override;
    Result<NewRows> appendNew(const QList<MeasurementRow> &rows) override;

    Result<qint64> countRows(const TimeRange &range) override;
    Result<QList<QPair<QDate, qint64>>> countPerDay(const TimeRange &range) override;
    Result<QList<MeasurementRow>> fetchDay(const TimeRange &range, const QDate &day, qint64 offset,
                                           int limit) override;
    Status forEachRow(const TimeRange &range,
                      const std::function<bool(const MeasurementRow &)> &visit) override;
    Status forEachRowText(const TimeRange &range,
                          const std::function<bool(const RowTexts &)> &visit) override;

    Result<bool> catchUpSummary(const std::function<bool(qint64 done, qint64 total)> &progress) override;
    Result<qint64> summaryRowCount(const TimeRange &whole, SummarySeries series, SummaryLevel level) override;
    Result<QList<QPair<QDate, qint64>>> summaryRowsPerDay(const TimeRange &whole,
                                                          SummaryLevel level) override;
    Result<QList<MinuteRun>> summaryOfDay(const QDate &day, const QTime &first, const QTime &last,
                                          SummarySeries series, SummaryLevel level) override;
    Result<QList<DayRun>> summaryOfRange(const QDate &firstDay, const QTime &first, const QDate &lastDay,
                                         const QTime &last, SummarySeries series,
                                         SummaryLevel level) override;
    Result<QList<Reading>> readingsOf(const QString &station, const QString &point, qint64 fromMs,
                                      qint64 toMs, int limit) override;
    Result<QList<ReadingRun>> readingSummary(const QString &station, const QString &point, qint64 fromMs,
                                             qint64 toMs, ReadingStep step, int limit) override;
    Result<bool>
    catchUpReadingSummary(const std::function<bool(qint64 done, qint64 total)> &progress) override;
    Status beginSnapshot() override;
    void endSnapshot() override;

private:
    SqlMeasurementStore(StoreEngine engine, const QString &path, const ServerAddress &address,
                        StoreAccess access, const QString &location, const QString &spoolPath);

    // Where a logger of this store may have spooled its rows, in this run or another: beside the
    // file or in the state folder, under this name or an earlier version's.
    QStringList spoolPlaces() const;
    Status openConnection();
    Status ensureOpen();
    // Closes the connection after a failure, so the next call starts from a fresh one.
    Status dropConnection(const QString &why);
    Status checkSchema();
    // Table reading, its summary and the marks of other writers' changes, made by a logging
    // connection when missing, at its first readings (or its first catch-up).
    Status makeReadingTables();
    // Whether the store holds the table: a store of an earlier version holds no readings.
    Result<bool> hasTable(const QString &name);
    // Whether table reading is there with its summary, its marks and its triggers in use.
    Result<bool> readingSummaryInUse();
    // The first value of a one-row statement's row, false without one; on failure the connection is
    // dropped.
    Result<bool> holdsTrue(const QString &text, const QVariantList &values);
    // The retention's settings of its session (RetentionSql::session), once per connection.
    Status retentionSession();
    Result<qsizetype> appendReadingsToFile(const QList<StationReading> &readings);
    Result<qsizetype> appendReadingsToServer(const QList<StationReading> &readings);
    Result<NewRows> appendNewToFile(const QList<MeasurementRow> &rows);
    Result<NewRows> appendNewToServer(const QList<MeasurementRow> &rows);
    // Runs a statement; on failure the connection is dropped.
    Status exec(QSqlQuery &query, const QString &text);
    // Appends one row and adds its key to *appended.
    Status insert(const MeasurementRow &row, QList<AppendedRow> *appended);
    // Appends rows in one transaction, the summary of their minutes kept in it.
    Status insertAll(const QList<MeasurementRow> &rows);
    // The summary of rows a server took without it, computed from their minutes' rows in a
    // transaction of its own; a failure leaves their minutes marked for the catch-up.
    void keepSummaryApart(const QList<AppendedRow> &appended);
    // Prepares, binds and runs a forward-only statement; on failure the connection is dropped.
    Status run(QSqlQuery &query, const BoundStatement &statement);
    // The days of the range that can hold rows, clamped to the stored dates; no days when there
    // is none.
    Result<std::optional<std::pair<QDate, QDate>>> daysToRead(const RangeQuery &query);
    // The days forEachRow() reads for the range, the connection open; no days when none can hold
    // rows.
    Result<std::optional<std::pair<QDate, QDate>>> daysOfRows(const RangeQuery &query);
    // Walks the rows of the range through the connection's reader: walk gets the reader, the range
    // query and the days to read; a failure drops the connection.
    Status
    walkRows(const TimeRange &range,
             const std::function<Status(RowReader &, const RangeQuery &, const RowReader::Days &)> &walk);

    const SqlDialect &m_dialect;
    StoreAccess m_access;
    QString m_path;
    ServerAddress m_address;
    QString m_location;
    QString m_spoolPath;
    QString m_connectionName;
    QStringList m_sessionStatements;
    int m_busyTimeoutMs = 1000;
    bool m_boundedWaits = false;
    bool m_spoolMarksReady = false;
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_insert;
    std::optional<QSqlQuery> m_readSpoolMark;
    std::optional<QSqlQuery> m_writeSpoolMark;
    std::unique_ptr<RowReader> m_rows; // made when the connection opens
    PgRowWriter m_pgWriter;
    SummaryTables m_summary;
    std::unique_ptr<ReadingSummary> m_readingSummary;
    bool m_inSnapshot = false;
    // Tables found on this connection (reset when it closes).
    QStringList m_tablesFound;
    bool m_readingTablesReady = false;
    // The retention's pass: its bound, and the last point whose readings before it are gone.
    QDateTime m_retentionBound;
    std::optional<std::pair<QString, QString>> m_retentionPoint;
    bool m_retentionSession = false;
};

// The text of a failed call as the driver gave it.
QString sqlErrorText(const QSqlError &error);

} // namespace quorvane
