#pragma once

// Load on every core of the machine while a test runs: child processes that only spin, so that a
// timer, a thread or a process of the station waits for a core as on a busy machine.

#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

namespace quorvane::test {

class BusyCores
{
public:
    // One spinning process per core, or count of them.
    explicit BusyCores(int count = QThread::idealThreadCount())
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (process->waitForStarted())
                m_processes.push_back(std::move(process));
        }
    }
    ~BusyCores()
    {
        for (const auto &process : m_processes)
            process->kill();
        for (const auto &process : m_processes)
            process->waitForFinished(10000);
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

    int running() const { return int(m_processes.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace quorvane::test
