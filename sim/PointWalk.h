#pragma once

// How a simulated point's value moves: a slow, plausible walk of its own. Energies and counters
// only rise; voltages wander around 230 V, frequency around 50 Hz, temperatures around 25 °C, and
// so on. The kind is told from the point's name and unit; each walk draws from a generator seeded
// by the point's name, so a run can be repeated.

#include <QRandomGenerator>
#include <QString>

#include <chrono>

namespace quorvane::sim {

class PointWalk
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Kind
    {
        Rising,      // energies, counters: never go down
        Voltage,     // around 230 V
        Current,     // a few amperes
        Power,       // a kilowatt or two
        PowerFactor, // just under 1
        Frequency,   // around 50 Hz
        Temperature, // around 25 °C
        Level        // anything else: around a middle value of its own
    };

    // The point's name (`voltage_a`, `temperature`) and unit; `lowest` and `highest` are what its
    // layout holds, which the walk stays within.
    PointWalk(const QString &point, const QString &name, const QString &unit, double lowest, double highest,
              Clock::time_point start);

    static Kind kindOf(const QString &name, const QString &unit);
    Kind kind() const { return m_kind; }

    // The value at `now`, moved on from the last time it was asked.
    double valueAt(Clock::time_point now);
    double value() const { return m_value; }
    void setValue(double value) { m_value = qBound(m_lowest, value, m_highest); }
    // Still: the value stays where it is, and moves on from `now` when moving again.
    void setMoving(bool moving, Clock::time_point now);

private:
    Kind m_kind;
    QRandomGenerator m_random;
    double m_lowest;
    double m_highest;
    double m_centre;
    double m_spread;
    double m_rate; // units a second, for a rising walk
    double m_value;
    bool m_moving = true;
    Clock::time_point m_since;
};

} // namespace quorvane::sim
