#pragma once

// A real SQLite store on a temporary file, filled with known rows, shared by the history tests.

#include "MeasurementStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace quorvane::testing {

inline MeasurementRow row(const QString &date, const QString &time, const QString &smart,
                          const QString &digital, const QString &temperature)
{
    return {QDate::fromString(date, Qt::ISODate), QTime::fromString(time, Qt::ISODate), smart, digital,
            temperature};
}

inline TimeRange range(const QString &startDate, const QString &startTime, const QString &endDate,
                       const QString &endTime)
{
    return {QDate::fromString(startDate, Qt::ISODate), QDate::fromString(endDate, Qt::ISODate),
            QTime::fromString(startTime, Qt::ISODate), QTime::fromString(endTime, Qt::ISODate)};
}

// Rows one second apart from a start, n of them, readings that tell the row apart: the smart
// meter reads the row number / 10, the digital meter 1000 + that, the temperature " 20.0" to
// " 29.9" with its leading space as logged.
inline QList<MeasurementRow> secondRows(const QDateTime &start, qint64 n)
{
    QList<MeasurementRow> rows;
    rows.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        const QDateTime t = start.addSecs(i);
        rows.append({t.date(), t.time(), QString::number(double(i) / 10.0, 'f', 1),
                     QString::number(1000.0 + double(i) / 10.0, 'f', 1),
                     QLatin1Char(' ') + QString::number(20.0 + double(i % 100) / 10.0, 'f', 1)});
    }
    return rows;
}

class StoreFile
{
public:
    StoreFile()
        : m_path(m_dir.filePath(QStringLiteral("history.db")))
    {}

    QString path() const { return m_path; }

    // A new connection to the file, opened.
    std::unique_ptr<MeasurementStore> connect() const
    {
        QString error;
        auto store = MeasurementStore::create(m_path, &error);
        if (!store || !store->open(&error))
            qFatal("store %s: %s", qPrintable(m_path), qPrintable(error));
        return store;
    }
    // New connections, not yet opened, as the windows take them: they open each one on the
    // thread that uses it.
    std::function<std::unique_ptr<MeasurementStore>()> factory() const
    {
        const QString path = m_path;
        return [path] {
            QString error;
            auto store = MeasurementStore::create(path, &error);
            if (!store)
                qFatal("store %s: %s", qPrintable(path), qPrintable(error));
            return store;
        };
    }

    void fill(const QList<MeasurementRow> &rows) const
    {
        QString error;
        auto store = connect();
        for (qsizetype i = 0; i < rows.size(); i += 50'000) {
            if (!store->appendWaiting(rows.mid(i, 50'000), &error))
                qFatal("filling the store: %s", qPrintable(error));
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The text of pages first..last of a PDF as pdftotext lays it out.
inline QString pdfText(const QString &path, int first = 0, int last = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(120'000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pdfPageCount(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(60'000))
        return -1;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

} // namespace quorvane::testing
