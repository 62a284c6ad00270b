#include "PointWalk.h"

#include <QHash>

#include <cmath>

namespace quorvane::sim {

namespace {

struct Shape
{
    double centre;
    double spread;
};

Shape shapeOf(PointWalk::Kind kind)
{
    switch (kind) {
    case PointWalk::Kind::Voltage:
        return {230.0, 6.0};
    case PointWalk::Kind::Current:
        return {5.0, 3.0};
    case PointWalk::Kind::Power:
        return {1.5, 1.0};
    case PointWalk::Kind::PowerFactor:
        return {0.95, 0.04};
    case PointWalk::Kind::Frequency:
        return {50.0, 0.08};
    case PointWalk::Kind::Temperature:
        return {25.0, 3.0};
    case PointWalk::Kind::Rising:
    case PointWalk::Kind::Level:
        break;
    }
    return {100.0, 20.0};
}

bool has(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

} // namespace

PointWalk::Kind PointWalk::kindOf(const QString &name, const QString &unit)
{
    if (has(name, "energy") || has(name, "count") || has(name, "total") || has(unit, "Wh") ||
        has(unit, "varh"))
        return Kind::Rising;
    if (has(name, "power_factor") || name == QLatin1String("pf"))
        return Kind::PowerFactor;
    if (has(name, "voltage") || unit == QLatin1String("V"))
        return Kind::Voltage;
    if (has(name, "current") || unit == QLatin1String("A"))
        return Kind::Current;
    if (has(name, "power") || unit == QLatin1String("kW") || unit == QLatin1String("kvar"))
        return Kind::Power;
    if (has(name, "frequency") || unit == QLatin1String("Hz"))
        return Kind::Frequency;
    if (has(name, "temp") || has(unit, "°C"))
        return Kind::Temperature;
    return Kind::Level;
}

PointWalk::PointWalk(const QString &point, const QString &name, const QString &unit, double lowest,
                     double highest, Clock::time_point start)
    : m_kind(kindOf(name, unit))
    , m_random(quint32(qHash(point, 0x51A7)))
    , m_lowest(lowest)
    , m_highest(highest)
    , m_since(start)
{
    const Shape shape = shapeOf(m_kind);
    m_centre = qBound(lowest, shape.centre, highest);
    m_spread = qMin(shape.spread, (highest - lowest) / 4);
    if (m_kind == Kind::Rising) {
        // A register part way up, growing by a few units an hour up to about ten a minute.
        const double span = qMin(highest - lowest, 100000.0);
        m_value = lowest + span * (0.01 + 0.2 * m_random.generateDouble());
        m_rate = (0.001 + 0.15 * m_random.generateDouble()) * qMin(1.0, span / 1000.0);
    } else {
        m_value = m_centre + m_spread * (m_random.generateDouble() - 0.5);
        m_rate = 0;
    }
    m_value = qBound(m_lowest, m_value, m_highest);
}

double PointWalk::valueAt(Clock::time_point now)
{
    if (!m_moving || now <= m_since)
        return m_value;
    const double seconds = std::chrono::duration<double>(now - m_since).count();
    m_since = now;
    if (m_kind == Kind::Rising) {
        m_value += m_rate * seconds * (0.5 + m_random.generateDouble());
    } else {
        // Pulled back towards the middle, pushed about by a step that grows with the time passed.
        const double pull = qMin(1.0, 0.02 * seconds);
        const double push =
            m_spread * 0.1 * std::sqrt(qMin(seconds, 600.0)) * (m_random.generateDouble() * 2 - 1);
        m_value += (m_centre - m_value) * pull + push;
        m_value = qBound(m_centre - m_spread, m_value, m_centre + m_spread);
    }
    m_value = qBound(m_lowest, m_value, m_highest);
    return m_value;
}

void PointWalk::setMoving(bool moving, Clock::time_point now)
{
    if (moving && !m_moving)
        m_since = now;
    else if (moving)
        valueAt(now);
    m_moving = moving;
}

} // namespace quorvane::sim
