#pragma once

#include "EnergyFigures.h"

#include <QList>

#include <optional>

namespace quorvane {

// A counter's readings walked in time order into the steps of energy between the readings taken,
// with the rules of a meter's counter: bad readings skipped, glitches refused, restarts found, a
// configured replacement joined. What any period's energy is then follows from the steps alone.

struct CounterStep
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    double kwh = 0;
    bool estimated = false; // the readings lay further apart than the gap limit
    bool unknown = false;   // a restart or a replacement without its counts: kwh left out
};

struct CounterHistory
{
    // The first and the last reading taken; none when no reading was.
    std::optional<qint64> firstMs;
    std::optional<qint64> lastMs;
    QList<CounterStep> steps;   // in time order, each from the end of the one before
    QList<qint64> glitchesAtMs; // the times of the readings refused as glitches, in time order
};

// How a configured replacement is met: the total counter is joined by old_final and new_start; a
// tariff register, whose counts at the replacement are not configured, starts again at its first
// reading of the new meter, the step to it unknown.
enum class ReplacementUse
{
    Join,
    Restart,
};

CounterHistory walkCounter(const QList<CounterSample> &samples, double maxKw,
                           const std::optional<MeterReplacement> &replacement, ReplacementUse use);

// The energy of a counter's history over consecutive spans of time asked in time order, each from
// where the one before it ended or later.
class CounterSpans
{
public:
    explicit CounterSpans(const CounterHistory &history);

    struct Span
    {
        bool known = false; // a reading taken at or before its start and one at or after its end
        double kwh = 0;
        bool estimated = false;
        bool glitch = false;
    };
    Span span(qint64 fromMs, qint64 toMs);

private:
    const CounterHistory &m_history;
    qsizetype m_step = 0;
    qsizetype m_glitch = 0;
};

} // namespace quorvane
