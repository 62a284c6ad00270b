#pragma once

#include <QtGlobal>

#include <atomic>

namespace quorvane {

// How far a long read has come, shared between the thread that reads and the window that shows
// it; the read checks cancelRequested between its steps.
struct JobProgress
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0}; // 0 while unknown
    std::atomic<bool> cancelRequested{false};
};

} // namespace quorvane
