#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorvane {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the event loop (through a self-pipe), so a stop
// request can write what still waits before the program ends.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quorvane
