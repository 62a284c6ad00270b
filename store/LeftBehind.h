#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvane {

// A store thread that was still inside a call to a server that does not answer when the station
// stopped is left to end with the process (everything it held is in the spool). Such a thread may
// wake at any moment, when the peer finally answers or resets, and must then not meet the Qt SQL
// driver or the program's statics already destroyed: a process that left one behind ends without
// running the static destructors (endProcess).
void noteThreadLeftBehind();
bool anyThreadLeftBehind();

// The end of a worker thread asked to stop: waits up to boundMs, holding lock and woken on
// changed, for ended() to hold, then joins the thread; else detaches it and notes it left behind.
// True when it ended.
bool joinOrLeaveBehind(std::unique_lock<std::mutex> &lock, std::condition_variable &changed,
                       const std::function<bool()> &ended, std::thread &thread, int boundMs);

// The end of main(): returns code, or ends the process at once with code when a store thread was
// left behind, after flushing the standard streams.
int endProcess(int code);

} // namespace quorvane
