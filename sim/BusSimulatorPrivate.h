#pragma once

// The inside of BusSimulator, shared by the files that implement it: the bus thread's state and
// the owner's commands to it. Not for anyone else.

#include "BusSimulator.h"
#include "SimLine.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvane::sim {

using Clock = std::chrono::steady_clock;

struct CommandResult
{
    bool done = false;
    Status status;
};

struct Command
{
    enum Kind
    {
        Noise,
        HangUp,
        Reconnect,
        Echo,
        Stop
    };
    Kind kind;
    QByteArray bytes;
    std::shared_ptr<CommandResult> result;
};

class BusSimulator::Private
{
public:
    // Guards the devices, the published paths and the command queue.
    mutable std::mutex mutex;
    std::condition_variable commandDone;
    // Serialises start, stop and commands, so the line is never opened or closed from two places.
    std::mutex lineMutex;

    BusDevices devices{Clock::now()};
    SiteLineDevices site;
    bool legacy = true;
    std::deque<Command> commands;
    bool running = false;
    // The line's slave path and link as other threads read them.
    QString slavePath;
    QString linkPath;
    std::unique_ptr<QTemporaryDir> dir;

    // Owned by the bus thread while it runs, by the caller holding lineMutex otherwise.
    SimLine line;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;

    // Bus thread only.
    bool stopping = false;

    Status openLine();
    void closeLine();

    std::shared_ptr<CommandResult> runCommand(Command::Kind kind, const QByteArray &bytes = {});
    void execute(Command &command);
    void processCommands();
    void wake();

    void run();
    // Serves commands and gathers arriving bytes until the deadline (without one: until bytes
    // arrive). False when the line closed or the bus stops meanwhile.
    bool waitUntil(std::optional<Clock::time_point> deadline);
    void handleBurst();
    // A request some of the site's devices took up, with those of the main window's that did.
    void answerSite(const SimLine::Burst &burst, const QList<BusDevices::Heard> &heard,
                    const QList<int> &siteHeard);

    // Runs f on the devices with the mutex held: every owner's accessor, from any thread.
    template <typename F> decltype(auto) withDevices(F &&f)
    {
        std::lock_guard lock(mutex);
        return std::forward<F>(f)(devices);
    }
};

} // namespace quorvane::sim
