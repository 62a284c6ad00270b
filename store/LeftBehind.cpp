#include "LeftBehind.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quorvane {

namespace {

std::atomic<int> g_leftBehind{0};

} // namespace

void noteThreadLeftBehind()
{
    ++g_leftBehind;
}

bool anyThreadLeftBehind()
{
    return g_leftBehind.load() > 0;
}

bool joinOrLeaveBehind(std::unique_lock<std::mutex> &lock, std::condition_variable &changed,
                       const std::function<bool()> &ended, std::thread &thread, int boundMs)
{
    if (changed.wait_for(lock, std::chrono::milliseconds(boundMs), ended)) {
        lock.unlock();
        thread.join();
        return true;
    }
    thread.detach();
    noteThreadLeftBehind();
    return false;
}

int endProcess(int code)
{
    if (!anyThreadLeftBehind())
        return code;
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace quorvane
