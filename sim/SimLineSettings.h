#pragma once

// The settings of the simulated line as the far end sees them, and the time a character takes.
//
// The master side of a pseudo-terminal shows the baud rate the station set on its side, never the
// parity: the meters' 1200 baud therefore stands for their 8E1, every other rate for 8N1.

#include <QtGlobal>

#include <chrono>

namespace quorvane::sim {

enum class Parity
{
    None,
    Even,
    Odd
};

struct LineSettings
{
    int baud = 0;
    Parity parity = Parity::None;

    // Start bit, 8 data bits, the parity bit if any, stop bit.
    constexpr int bitsPerCharacter() const { return parity == Parity::None ? 10 : 11; }
    friend constexpr bool operator==(const LineSettings &, const LineSettings &) = default;
};

// The meters' line: 1200 baud 8E1.
inline constexpr LineSettings kMeterLine{1200, Parity::Even};
// The temperature module's line: 9600 baud 8N1.
inline constexpr LineSettings kModuleLine{9600, Parity::None};

// The settings the far end reads from the baud rate the station set (0 when it is not known).
constexpr LineSettings settingsSeenAt(int baud)
{
    return {baud, baud == kMeterLine.baud ? kMeterLine.parity : Parity::None};
}

// How long one character occupies the line. An unknown rate is taken as the module's.
inline std::chrono::nanoseconds characterTime(LineSettings line)
{
    if (line.baud <= 0)
        line = kModuleLine;
    return std::chrono::nanoseconds(qint64(line.bitsPerCharacter()) * 1'000'000'000 / line.baud);
}

} // namespace quorvane::sim
