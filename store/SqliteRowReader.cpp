// The rows of a range read straight off SQLite: the same statement as through Qt SQL, stepped on
// the Qt connection's own handle, so each text comes as the UTF-8 it is stored in, without a
// conversion to UTF-16 and a QVariant for each value (which cost the reads of a year twice what
// the engine itself spends).
#include "RowReader.h"

#include "RangeQuery.h"
#include "RowBytes.h"
#include "StoredDateTime.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

namespace quorvane {

namespace {

QString textOf(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

QByteArrayView bytesOf(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(statement, column));
}

// The statement is prepared on the first walk and kept until the reader goes, before the
// connection closes: SQLite refuses to close one with a statement left open.
class SqliteRowReader final : public RowReader
{
public:
    explicit SqliteRowReader(sqlite3 *handle)
        : m_handle(handle)
    {}
    SqliteRowReader(const SqliteRowReader &) = delete;
    SqliteRowReader &operator=(const SqliteRowReader &) = delete;
    ~SqliteRowReader() override { sqlite3_finalize(m_statement); }

    Status forEachRow(const RangeQuery &rangeQuery, const Days &days,
                      const std::function<bool(const MeasurementRow &)> &visit) override;
    // A reading that is valid UTF-8 goes over as it is, a time of day once its digits name one.
    Status forEachRowText(const RangeQuery &rangeQuery, const Days &days,
                          const std::function<bool(const RowTexts &)> &visit) override;

private:
    // Steps the statement over each day, handing the day and the statement on each row to
    // onRow until it returns false. A failure leaves the statement reset.
    template <typename OnRow> Status step(const RangeQuery &rangeQuery, const Days &days, OnRow &&onRow);

    sqlite3 *m_handle;
    sqlite3_stmt *m_statement = nullptr;
    rowBytes::Readings m_readings;
};

} // namespace

sqlite3 *sqliteHandleOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

std::unique_ptr<RowReader> sqliteRowReader(sqlite3 *handle)
{
    return std::make_unique<SqliteRowReader>(handle);
}

template <typename OnRow>
Status SqliteRowReader::step(const RangeQuery &rangeQuery, const Days &days, OnRow &&onRow)
{
    sqlite3 *handle = m_handle;
    auto failed = [handle] { return fail(QString::fromUtf8(sqlite3_errmsg(handle))); };
    if (!m_statement) {
        const QByteArray text = rangeQuery.day(days.first).text.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_statement, nullptr) !=
            SQLITE_OK)
            return failed();
    }
    sqlite3_stmt *statement = m_statement;
    for (QDate day = days.first; day <= days.second; day = day.addDays(1)) {
        const QVariantList values = rangeQuery.day(day).values;
        sqlite3_reset(statement);
        for (int i = 0; i < int(values.size()); ++i) {
            const QByteArray value = values.at(i).toString().toUtf8();
            if (sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT) !=
                SQLITE_OK)
                return failed();
        }
        for (;;) {
            const int stepped = sqlite3_step(statement);
            if (stepped == SQLITE_DONE)
                break;
            if (stepped != SQLITE_ROW) {
                sqlite3_reset(statement);
                return failed();
            }
            if (!onRow(day, statement)) {
                sqlite3_reset(statement);
                return {};
            }
        }
    }
    sqlite3_reset(statement);
    return {};
}

Status SqliteRowReader::forEachRow(const RangeQuery &rangeQuery, const Days &days,
                                   const std::function<bool(const MeasurementRow &)> &visit)
{
    MeasurementRow row;
    return step(rangeQuery, days, [&](const QDate &day, sqlite3_stmt *statement) {
        // Every row selected has 日期 equal to the day bound.
        row.date = day;
        // The time as SQLite hands the stored text over, UTF-8 and not terminated.
        row.time = storedText::time(sqlite3_column_text(statement, 1), sqlite3_column_bytes(statement, 1));
        row.smartMeterKwh = textOf(statement, 2);
        row.digitalMeterKwh = textOf(statement, 3);
        row.temperatureC = textOf(statement, 4);
        return visit(row);
    });
}

Status SqliteRowReader::forEachRowText(const RangeQuery &rangeQuery, const Days &days,
                                       const std::function<bool(const RowTexts &)> &visit)
{
    QDate textDay;
    QByteArray dateText;
    RowTexts row;
    return step(rangeQuery, days, [&](const QDate &day, sqlite3_stmt *statement) {
        // Every row selected has 日期 equal to the day bound: its text is made once a day.
        if (day != textDay) {
            textDay = day;
            dateText = rowBytes::dateText(day);
        }
        row.date = dateText;
        row.time = rowBytes::timeText(bytesOf(statement, 1));
        m_readings.setInto(row, bytesOf(statement, 2), bytesOf(statement, 3), bytesOf(statement, 4));
        return visit(row);
    });
}

} // namespace quorvane
