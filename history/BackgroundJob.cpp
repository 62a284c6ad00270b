#include "BackgroundJob.h"
#include "HistoryText.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>

namespace quorvane {

namespace {
constexpr int kScale = 1000;
constexpr int kShowAfterMs = 400;
constexpr int kPollMs = 100;
} // namespace

BackgroundJob::BackgroundJob(QWidget *window, const QString &labelText, Work work)
    : QObject(window)
    , m_work(std::move(work))
{
    m_caption = window ? window->windowTitle() : QString();
    m_dialog = new QProgressDialog(labelText, HistoryTr::tr("取消"), 0, kScale, window);
    m_dialog->setWindowTitle(m_caption);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(kShowAfterMs);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->reset();
    connect(m_dialog, &QProgressDialog::canceled, this, &BackgroundJob::cancel);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &BackgroundJob::updateProgress);
}

BackgroundJob::~BackgroundJob()
{
    if (m_thread) {
        m_progress.cancelRequested = true;
        m_thread->wait();
        delete m_thread;
    }
    delete m_dialog;
}

void BackgroundJob::start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] { m_outcome = m_work(m_progress); });
    connect(m_thread, &QThread::finished, this, [this] {
        m_poll.stop();
        m_thread->deleteLater();
        m_thread = nullptr;
        if (m_dialog) {
            // The dialog shows itself once its minimum duration has passed, whatever happened
            // meanwhile: a job that ended sooner (a folder that cannot be written) must stop that
            // clock, or the progress would appear on top of the message that tells the outcome.
            m_dialog->reset();
            m_dialog->hide();
        }
        emit finished(m_outcome, m_progress.cancelRequested);
    });
    m_dialog->setValue(0); // starts the dialog's own clock for its delayed showing
    m_poll.start();
    m_thread->start();
}

void BackgroundJob::cancel()
{
    m_progress.cancelRequested = true;
}

void BackgroundJob::outliveWindow()
{
    if (m_onItsOwn)
        return;
    m_onItsOwn = true;
    setParent(QCoreApplication::instance());
    // Still running when the program ends: cancelled and waited for while Qt is still whole,
    // rather than among the application object's children after its widgets are gone.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { delete this; });
    if (!m_dialog)
        return;
    const bool shown = m_dialog->isVisible();
    // Taken out of the window it sat on: a window of its own, blocking no other window.
    m_dialog->setParent(nullptr, m_dialog->windowFlags());
    m_dialog->setWindowModality(Qt::NonModal);
    if (shown)
        m_dialog->show();
}

bool BackgroundJob::isRunning() const
{
    return m_thread != nullptr;
}

void BackgroundJob::updateProgress()
{
    if (!m_dialog)
        return;
    const qint64 total = m_progress.total;
    const qint64 done = m_progress.done;
    if (total <= 0) {
        m_dialog->setMaximum(0); // a busy bar until the row count is known
        m_dialog->setValue(0);
        return;
    }
    m_dialog->setMaximum(kScale);
    m_dialog->setValue(int(std::min<qint64>(kScale - 1, done * kScale / total)));
}

} // namespace quorvane
