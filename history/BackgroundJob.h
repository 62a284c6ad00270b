#pragma once

#include "JobProgress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

#include <QProgressDialog>

class QThread;
class QWidget;

namespace quorvane {

// Runs a long read (a chart of a year, a report as PDF) on a thread of its own while the window
// shows its progress and offers to cancel, so neither the window nor the polling stalls. The work
// gets no widget: it must open its own store connection on its thread.
class BackgroundJob : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<bool(JobProgress &progress)>;

    BackgroundJob(QWidget *window, const QString &labelText, Work work);
    // Cancels a running job and waits for its thread, so nothing outlives the window.
    ~BackgroundJob() override;

    void start();
    void cancel();
    bool isRunning() const;
    QProgressDialog *progressDialog() const { return m_dialog; }

signals:
    // On the window's thread, once, after the work has returned.
    void finished(bool ok, bool cancelled);

private:
    void updateProgress();

    Work m_work;
    JobProgress m_progress;
    QThread *m_thread = nullptr;
    QPointer<QProgressDialog> m_dialog;
    QTimer m_poll;
    std::atomic<bool> m_ok{false};
};

} // namespace quorvane
