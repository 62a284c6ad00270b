#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace quorvane {

// A statement on SQLite's own handle (a spool file, or the store's connection) that finalizes
// itself, so that no early return leaves one open to hold the file's lock.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const QByteArray &sql)
    {
        m_status = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_statement, nullptr);
    }
    ~SqliteStatement() { sqlite3_finalize(m_statement); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool prepared() const { return m_status == SQLITE_OK; }
    sqlite3_stmt *get() const { return m_statement; }
    void bindText(int index, const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }

private:
    sqlite3_stmt *m_statement = nullptr;
    int m_status = SQLITE_ERROR;
};

} // namespace quorvane
