#pragma once

// A real SQLite store on a temporary file, filled with known rows, and the handling of the
// history windows on it, shared by the history tests.

#include "MeasurementStore.h"
#include "RangePickers.h"
#include "Twips.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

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

// Whether a signal's argument is an outcome that succeeded, or one that failed; an argument of any
// other kind is neither.
inline bool succeeded(const QVariant &outcome)
{
    return outcome.metaType() == QMetaType::fromType<Status>() && outcome.value<Status>().ok();
}
inline bool failed(const QVariant &outcome)
{
    return outcome.metaType() == QMetaType::fromType<Status>() && !outcome.value<Status>().ok();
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
        auto store = MeasurementStore::create(m_path);
        const Status opened = store ? (*store)->open() : Status(store.failure());
        if (!opened)
            qFatal("store %s: %s", qPrintable(m_path), qPrintable(opened.error()));
        return std::move(store).value();
    }
    // New connections, not yet opened, as the windows take them: they open each one on the
    // thread that uses it.
    std::function<std::unique_ptr<MeasurementStore>()> factory() const
    {
        const QString path = m_path;
        return [path] {
            auto store = MeasurementStore::create(path);
            if (!store)
                qFatal("store %s: %s", qPrintable(path), qPrintable(store.error()));
            return std::move(store).value();
        };
    }

    void fill(const QList<MeasurementRow> &rows) const
    {
        auto store = connect();
        for (qsizetype i = 0; i < rows.size(); i += 50'000) {
            if (Status appended = store->appendWaiting(rows.mid(i, 50'000)); !appended)
                qFatal("filling the store: %s", qPrintable(appended.error()));
        }
    }

    // secondRows from the same time of day on each of days days from firstDay.
    void fillDays(const QDate &firstDay, int days, const QTime &from, qint64 rowsPerDay) const
    {
        for (int d = 0; d < days; ++d)
            fill(secondRows(QDateTime(firstDay.addDays(d), from), rowsPerDay));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The texts of the header cells and of one line of a grid's model, as the operator reads them.
inline QStringList headerTexts(const QAbstractItemModel *model)
{
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    return headers;
}

inline QStringList lineTexts(const QAbstractItemModel *model, int row)
{
    QStringList line;
    for (int c = 0; c < model->columnCount(); ++c)
        line << model->index(row, c).data().toString();
    return line;
}

// The range set on the four pickers as the operator would.
inline void setRange(RangePickers *p, const TimeRange &r)
{
    p->startDate()->setDate(r.startDate);
    p->startTime()->setTime(r.startTime);
    p->endDate()->setDate(r.endDate);
    p->endTime()->setTime(r.endTime);
}

// Form2 or Form3 shown through its single instance on the file's connections, once exposed.
template <class Form> Form *showForm(const StoreFile &file)
{
    Form *form = Form::showSingle(file.factory());
    if (!QTest::qWaitForWindowExposed(form))
        qWarning("%s was not exposed", Form::staticMetaObject.className());
    return form;
}

// Closes every window left open, as the operator would, so that the windows that exist once
// are discarded before the next test.
inline void closeVisibleWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->close();
    }
}

// The columns of a table of a window's controls: object name, caption, place in twips.
inline void addControlColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
}

// The rows of the four range pickers of such a table: the start's date and time at the form's left
// edge, the end's date and time from endX on, each 1335 by 375 twips, 1320 twips apart.
inline void addPickerRows(int endX)
{
    const int xs[] = {120, 1440, endX, endX + 1320};
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("DTPicker%1").arg(i + 1);
        QTest::newRow(qPrintable(name)) << name << QString() << QRect(xs[i], 240, 1335, 375);
    }
}

// The control of the current row of such a table at its place on the form, with the caption as
// its button text or frame title.
inline void verifyControlAtTwips(QWidget *form)
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    auto *w = form->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        QCOMPARE(b->text(), caption);
    if (auto *g = qobject_cast<QGroupBox *>(w))
        QCOMPARE(g->title(), caption);
}

// The text of pages first..last of a PDF as pdftotext lays it out.
// The "Print" action of a print preview, found by Qt's own text for it.
inline QAction *previewPrintAction(QWidget *preview)
{
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction *a : preview->findChildren<QAction *>()) {
        if (a->text() == print)
            return a;
    }
    return nullptr;
}

// Answers the file dialog shown now with path, typed as the operator would (selectFile() leaves a
// focused name as it is), and a question whether to replace the file with yes. Any other modal
// dialog (a print dialog) is no way to the file: it is dismissed, so the test waiting for the file
// fails.
inline void answerFileDialog(const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) {
        if (auto *other = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            other->reject();
        return;
    }
    name->setText(path);
    QTimer::singleShot(0, [] {
        if (auto *confirm = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            confirm->button(QMessageBox::Yes)->click();
    });
    QMetaObject::invokeMethod(dialog, "accept");
}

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
