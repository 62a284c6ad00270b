// libFuzzer target: the logger's spool file as a power cut, a full disk or another program may
// leave it. Either the input is the file itself, or the input's values are put into the columns of
// the spool's table as SQLite holds them (text, bytes that are no UTF-8, numbers, out-of-order and
// extreme places); the spool opens or says why, reads its rows oldest first, removes what was
// written and gives back what it is handed.
#include "FuzzCheck.h"
#include "RowSpool.h"

#include <QFile>

#include <sqlite3.h>

#include <limits>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

QString folder;

// Reads the input from the front, a byte or a field at a time; past its end, zeros.
class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {}
    bool atEnd() const { return m_pos >= m_size; }
    quint8 byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    QByteArray bytes(size_t count)
    {
        count = std::min(count, m_size - std::min(m_pos, m_size));
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(count));
        m_pos += count;
        return out;
    }
    qint64 number()
    {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = value << 8 | byte();
        return qint64(value);
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

void removeFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

// One value into a column, of the kind the input says.
void bindValue(sqlite3_stmt *statement, int index, Input &in)
{
    const quint8 kind = in.byte();
    switch (kind % 5) {
    case 0:
    case 1: {
        const QByteArray text = in.bytes(in.byte() % 48);
        if (kind % 5 == 0)
            sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case 2:
        sqlite3_bind_int64(statement, index, in.number());
        break;
    case 3:
        sqlite3_bind_double(statement, index, double(in.number()) / 7.0);
        break;
    default:
        sqlite3_bind_null(statement, index);
        break;
    }
}

// Rows put into the spool's table behind its back, every column from the input, whatever columns
// the table has. A row its constraints refuse is left out.
void fillTable(const QString &path, Input &in)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
    sqlite3_stmt *info = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('spooled')", -1, &info, nullptr) ==
          SQLITE_OK);
    QByteArrayList columns;
    while (sqlite3_step(info) == SQLITE_ROW)
        columns << QByteArray("\"") + reinterpret_cast<const char *>(sqlite3_column_text(info, 0)) + '"';
    sqlite3_finalize(info);
    check(!columns.isEmpty());
    const QByteArray sql = "INSERT INTO spooled (" + columns.join(", ") + ") VALUES (?" +
                           QByteArray(", ?").repeated(columns.size() - 1) + ")";
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr) == SQLITE_OK);
    for (int row = 0; row < 64 && !in.atEnd(); ++row) {
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        for (int column = 1; column <= columns.size(); ++column)
            bindValue(insert, column, in);
        (void)sqlite3_step(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

bool sameRow(const SpooledRow &a, const SpooledRow &b)
{
    return a.session == b.session && a.number == b.number && a.row.date == b.row.date &&
           a.row.time == b.row.time && a.row.smartMeterKwh == b.row.smartMeterKwh &&
           a.row.digitalMeterKwh == b.row.digitalMeterKwh && a.row.temperatureC == b.row.temperatureC;
}

void checkOrdered(const QList<std::pair<qint64, SpooledRow>> &rows, bool trusted)
{
    if (!trusted)
        return;
    for (qsizetype i = 1; i < rows.size(); ++i)
        check(rows.at(i - 1).first < rows.at(i).first);
}

// What a spool that opened must do with its rows, however they got there. Counts are only held to
// where the file is whole (trusted): in a damaged one SQLite may find fewer rows than it counted.
void exercise(RowSpool &spool, Input &in, bool trusted)
{
    const qsizetype held = spool.size();
    check(held >= 0);
    const int limit = 1 + in.byte() % 16;
    const auto first = spool.oldest(limit);
    if (!first)
        return; // a damaged file says so
    check(first->size() <= limit);
    check(!trusted || first->size() == std::min<qsizetype>(limit, held));
    checkOrdered(*first, trusted);
    if (first->isEmpty())
        return;

    // The rows read, handed back: they come out again as they went in, after the others.
    QList<SpooledRow> again;
    for (const auto &[place, row] : *first)
        again << row;
    const bool added = spool.add(again).ok();
    check(!trusted || spool.size() == held + (added ? again.size() : 0));
    const auto all = spool.oldest(int(spool.size()) + 1);
    if (!all)
        return;
    check(!trusted || all->size() == spool.size());
    checkOrdered(*all, trusted);
    if (added && trusted) {
        for (qsizetype i = 0; i < again.size(); ++i)
            check(sameRow(all->at(all->size() - again.size() + i).second, again.at(i)));
    }

    // Removing through the last row read first leaves the rest, oldest first.
    const qint64 through = first->last().first;
    const qsizetype before = spool.size();
    if (!spool.removeThrough(through))
        return;
    const auto rest = spool.oldest(int(before) + 1);
    if (!rest)
        return;
    check(!trusted || rest->size() == spool.size());
    for (const auto &[place, row] : *rest)
        check(!trusted || place > through);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = fuzz::scratchFolder("fuzz_row_spool");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = folder + QStringLiteral("/rows.spool");
    removeFiles(path);
    Input in(data, size);
    const bool wholeFile = in.byte() & 1;
    if (wholeFile) {
        // The file as the input has it, behind SQLite's own header so that the pages are read.
        QFile file(path);
        check(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("SQLite format 3", 16));
        file.write(in.bytes(size));
        file.close();
    } else {
        RowSpool made(path);
        check(made.open().ok());
        check(made.size() == 0);
        // A row count that runs into the largest place now and then.
        if (in.byte() == 0xFF) {
            const qint64 highest = std::numeric_limits<qint64>::max() - in.byte() % 4;
            SpooledRow row;
            row.session = QStringLiteral("s");
            check(made.add({row}).ok());
            sqlite3 *db = nullptr;
            check(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
            const QByteArray move = "UPDATE spooled SET place = " + QByteArray::number(highest);
            (void)sqlite3_exec(db, move.constData(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    }
    if (!wholeFile)
        fillTable(path, in);

    RowSpool spool(path);
    if (spool.open())
        exercise(spool, in, !wholeFile);
    return 0;
}
