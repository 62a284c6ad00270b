#include "HistoryWindow.h"

#include "BackgroundJob.h"
#include "HistoryText.h"

#include "FileDialogs.h"
#include "SongFont.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace quorvane {

void setUpHistoryWindow(QWidget *window, const QString &objectName, const QString &caption,
                        const QRect &twipsGeometry)
{
    guardFileDialogs();
    window->setObjectName(objectName);
    window->setWindowTitle(caption);
    window->setFont(songFont(9));
    window->setGeometry(twipsGeometry);
    window->setFixedSize(window->size());
}

QPushButton *commandButton(QWidget *window, const char *objectName, const QString &caption,
                           const QRect &twipsGeometry)
{
    auto *button = new QPushButton(caption, window);
    button->setObjectName(QLatin1String(objectName));
    button->setGeometry(twipsGeometry);
    return button;
}

namespace {
void openBox(QMessageBox::Icon icon, QWidget *window, const QString &caption, const QString &text)
{
    auto *box =
        new QMessageBox(icon, window ? window->windowTitle() : caption, text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
} // namespace

void showFailure(QWidget *window, const QString &what, const QString &reason)
{
    openBox(QMessageBox::Warning, window, QString(), HistoryTr::tr("%1失败：%2").arg(what, reason));
}

void showJobFailure(QWidget *window, const QString &caption, const QString &what, const QString &reason)
{
    openBox(QMessageBox::Warning, window, caption, HistoryTr::tr("%1失败：%2").arg(what, reason));
}

void showJobDone(QWidget *window, const QString &caption, const QString &what, const QString &result)
{
    openBox(QMessageBox::Information, window, caption, jobDoneText(what, result));
}

QString jobDoneText(const QString &what, const QString &result)
{
    return HistoryTr::tr("%1完成：%2").arg(what, result);
}

void tellExportEnd(QWidget *window, QLabel *status, BackgroundJob *job, const QString &what,
                   const QString &path, const std::function<void(const Status &written)> &afterwards)
{
    QObject::connect(job, &BackgroundJob::finished, job,
                     [window = QPointer<QWidget>(window), status = QPointer<QLabel>(status), job, what, path,
                      afterwards](const Status &written, bool cancelled) {
                         job->deleteLater();
                         if (!written && !cancelled)
                             showJobFailure(window, job->caption(), what, written.error());
                         else if (written && window && status)
                             status->setText(jobDoneText(what, path));
                         else if (written)
                             showJobDone(nullptr, job->caption(), what, path);
                         if (window)
                             afterwards(written);
                     });
}

QLabel *statusLine(QWidget *window, const QRect &twipsGeometry)
{
    auto *line = new QLabel(window);
    line->setObjectName(QStringLiteral("statusLine"));
    line->setGeometry(twipsGeometry);
    line->setTextFormat(Qt::PlainText);
    return line;
}

QString noRowsInRange()
{
    return HistoryTr::tr("该时间范围内没有数据");
}

} // namespace quorvane
