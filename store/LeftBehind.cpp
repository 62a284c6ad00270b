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

int endProcess(int code)
{
    if (!anyThreadLeftBehind())
        return code;
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace quorvane
