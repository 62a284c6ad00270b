#pragma once

#include "JobProgress.h"
#include "Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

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
    // The work's outcome: a failure carries the reason the window tells.
    using Work = std::function<Status(JobProgress &progress)>;

    BackgroundJob(QWidget *window, const QString &labelText, Work work);
    // Cancels a running job and waits for its thread, so nothing outlives the window.
    ~BackgroundJob() override;

    void start();
    void cancel();
    bool isRunning() const;
    QProgressDialog *progressDialog() const { return m_dialog; }
    // The caption of the window the job was started from, which its progress carries.
    QString caption() const { return m_caption; }

    // For a window about to close while its job runs (an export the operator still waits for),
    // or a job whose window closes as it starts: the job and its progress, with its cancel button,
    // go on as a window of their own, and the window may go. The job then belongs to the
    // application, which cancels it and waits for it when the program ends.
    void outliveWindow();
    // outliveWindow() was called.
    bool isOnItsOwn() const { return m_onItsOwn; }

signals:
    // On the window's thread, once, after the work has returned: what it returned, and whether
    // the operator asked to cancel it (a failure then is the cancel, not a fault to tell).
    void finished(const Status &outcome, bool cancelled);

private:
    void updateProgress();

    Work m_work;
    JobProgress m_progress;
    QThread *m_thread = nullptr;
    QPointer<QProgressDialog> m_dialog;
    QTimer m_poll;
    QString m_caption;
    bool m_onItsOwn = false;
    Status m_outcome; // written by the work's thread, read once that thread has finished
};

} // namespace quorvane
