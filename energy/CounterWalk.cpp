#include "CounterWalk.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcEnergy, "quorvane.energy", QtWarningMsg)

namespace quorvane {

namespace {

constexpr double kMsPerHour = 3600.0 * 1000.0;

class Walk
{
public:
    Walk(double maxKw, qsizetype readings)
        : m_maxKw(maxKw)
    {
        m_history.steps.reserve(readings);
    }

    void feed(const CounterSample &sample)
    {
        if (!std::isfinite(sample.kwh)) {
            // No counter reads that; a reading decoded from a damaged frame, never a level.
            if (m_last) {
                m_history.glitchesAtMs.append(sample.atMs);
            }
            return;
        }
        if (!m_last) {
            take(sample);
            return;
        }
        if (follows(*m_last, sample)) {
            dropCandidates();
            stepTo(sample, false);
            return;
        }
        if (!m_candidates.isEmpty() && follows(m_candidates.last(), sample)) {
            m_candidates.append(sample);
            if (m_candidates.size() >= kCounterRestartReadings) {
                restart();
            }
            return;
        }
        dropCandidates();
        const double back = m_last->kwh - sample.kwh;
        if (back > 0 && back <= kCounterStepBackKwh) {
            return; // a bad reading: the next is compared with the last one taken
        }
        m_candidates.append(sample);
    }

    // The old counter's last count, as configured: taken whatever the readings before it say,
    // though a count below the last reading adds nothing and, by more than a bad reading, is shown.
    void endAt(qint64 atMs, double kwh)
    {
        dropCandidates();
        if (!m_last) {
            return;
        }
        if (m_last->kwh - kwh > kCounterStepBackKwh) {
            qCDebug(lcEnergy) << "the old counter's final count" << kwh << "is below its last reading"
                              << m_last->kwh;
            m_history.glitchesAtMs.append(atMs);
        }
        CounterSample end{atMs, std::max(kwh, m_last->kwh), false};
        stepTo(end, false);
    }

    // The new counter's first count at the replacement, as configured; after an old counter
    // without a reading taken, the new one's readings are all there is.
    void startAt(qint64 atMs, double kwh)
    {
        if (!m_last) {
            return;
        }
        m_last = CounterSample{atMs, kwh, false};
        m_history.lastMs = atMs;
    }

    // A register of a new meter: its first reading is the new level, the step to it unknown.
    void restartWith(const CounterSample &sample)
    {
        dropCandidates();
        if (!m_last) {
            take(sample);
            return;
        }
        m_history.steps.append(CounterStep{m_last->atMs, sample.atMs, 0, false, true});
        take(sample);
    }

    CounterHistory finish()
    {
        dropCandidates();
        std::sort(m_history.glitchesAtMs.begin(), m_history.glitchesAtMs.end());
        return std::move(m_history);
    }

private:
    // Whether a reading counts on from an earlier one: not backwards, not faster than the meter.
    bool follows(const CounterSample &from, const CounterSample &to) const
    {
        const double rise = to.kwh - from.kwh;
        if (rise < 0) {
            return false;
        }
        const qint64 elapsedMs = to.atMs - from.atMs;
        if (elapsedMs <= 0) {
            return rise == 0;
        }
        return rise <= m_maxKw * (double(elapsedMs) / kMsPerHour);
    }

    void take(const CounterSample &sample)
    {
        if (!m_history.firstMs) {
            m_history.firstMs = sample.atMs;
        }
        m_history.lastMs = sample.atMs;
        m_last = sample;
    }

    void stepTo(const CounterSample &sample, bool unknown)
    {
        if (sample.atMs > m_last->atMs) {
            const bool gap = !sample.steady && sample.atMs - m_last->atMs > kEnergyGapLimitMs;
            m_history.steps.append(
                CounterStep{m_last->atMs, sample.atMs, unknown ? 0 : sample.kwh - m_last->kwh, gap, unknown});
        }
        take(sample);
    }

    // The readings refused since the last one taken never reached a level of their own: each was a
    // glitch.
    void dropCandidates()
    {
        for (const CounterSample &sample : std::as_const(m_candidates)) {
            qCDebug(lcEnergy) << "refused the reading" << sample.kwh << "at" << sample.atMs << "after"
                              << m_last->kwh << "at" << m_last->atMs;
            m_history.glitchesAtMs.append(sample.atMs);
        }
        m_candidates.clear();
    }

    // The refused readings reached a level of their own and held it: the counter starts again there.
    void restart()
    {
        qCDebug(lcEnergy) << "the counter went from" << m_last->kwh << "to" << m_candidates.first().kwh
                          << "and stayed: a restart, the energy between unknown";
        stepTo(m_candidates.first(), true);
        for (qsizetype i = 1; i < m_candidates.size(); ++i) {
            stepTo(m_candidates.at(i), false);
        }
        m_candidates.clear();
    }

    double m_maxKw;
    std::optional<CounterSample> m_last;
    QList<CounterSample> m_candidates;
    CounterHistory m_history;
};

} // namespace

CounterHistory walkCounter(const QList<CounterSample> &samples, double maxKw,
                           const std::optional<MeterReplacement> &replacement, ReplacementUse use)
{
    // Handed in in time order; sorted here only where they are not, so that no step runs backwards.
    auto earlier = [](const CounterSample &a, const CounterSample &b) { return a.atMs < b.atMs; };
    QList<CounterSample> ordered = samples;
    if (!std::is_sorted(ordered.cbegin(), ordered.cend(), earlier)) {
        std::stable_sort(ordered.begin(), ordered.end(), earlier);
    }
    Walk walk(maxKw, ordered.size());
    // A replacement outside the readings joins nothing: every reading is of one counter.
    const auto firstNew =
        replacement ? std::find_if(ordered.cbegin(), ordered.cend(),
                                   [&](const CounterSample &s) { return s.atMs >= replacement->atMs; })
                    : ordered.cend();
    bool replacementDue = firstNew != ordered.cbegin() && firstNew != ordered.cend();
    for (const CounterSample &sample : std::as_const(ordered)) {
        if (replacementDue && sample.atMs >= replacement->atMs) {
            if (use == ReplacementUse::Join) {
                walk.endAt(replacement->atMs, replacement->oldFinal);
                walk.startAt(replacement->atMs, replacement->newStart);
                replacementDue = false;
            } else if (std::isfinite(sample.kwh)) {
                walk.restartWith(sample);
                replacementDue = false;
                continue;
            }
        }
        walk.feed(sample);
    }
    return walk.finish();
}

CounterSpans::CounterSpans(const CounterHistory &history)
    : m_history(history)
{}

CounterSpans::Span CounterSpans::span(qint64 fromMs, qint64 toMs)
{
    Span result;
    result.known = m_history.firstMs && *m_history.firstMs <= fromMs && *m_history.lastMs >= toMs;
    const QList<CounterStep> &steps = m_history.steps;
    while (m_step < steps.size() && steps.at(m_step).toMs <= fromMs) {
        ++m_step;
    }
    for (qsizetype i = m_step; i < steps.size() && steps.at(i).fromMs < toMs; ++i) {
        const CounterStep &step = steps.at(i);
        const qint64 overlapMs = std::min(toMs, step.toMs) - std::max(fromMs, step.fromMs);
        if (overlapMs <= 0) {
            continue;
        }
        result.kwh += step.kwh * (double(overlapMs) / double(step.toMs - step.fromMs));
        result.estimated = result.estimated || step.estimated;
        result.glitch = result.glitch || step.unknown;
    }
    const QList<qint64> &glitches = m_history.glitchesAtMs;
    while (m_glitch < glitches.size() && glitches.at(m_glitch) < fromMs) {
        ++m_glitch;
    }
    result.glitch = result.glitch || (m_glitch < glitches.size() && glitches.at(m_glitch) < toMs);
    return result;
}

} // namespace quorvane
