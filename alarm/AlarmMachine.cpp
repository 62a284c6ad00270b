/*
 * Decides when an alarm fires, clears or is acknowledged, and words the event. Values, conditions,
 * device readings and ticks are each reduced to two flags, beyond and inside, and passed to see(),
 * which makes the transitions; restore() sets the state directly from stored events. On a
 * transition describe() writes the text first, and event() then copies it into the result. The
 * flags are separate because a value between the limit and the clearing value is neither, and
 * leaves an active alarm as it is.
 */
#include "AlarmMachine.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// The texts are marked for the translations under "Alarms" and taken in the interface's language.
QString alarmText(const char *text)
{
    return QCoreApplication::translate("Alarms", text);
}

QString number(double value)
{
    // Twelve significant digits hide binary rounding: 0.1 + 0.2 is shown as 0.3.
    return QString::number(value, 'g', 12);
}

QString duration(qint64 ms)
{
    // Picks the largest unit that divides the time exactly: 7,200,000 ms gives 2h, 5,400,000 gives
    // 90min, 90,000 gives 90s and 1,500 gives 1500ms. Zero is divisible by all of them, so the
    // tests for ms > 0 let it through to 0s.
    if (ms % 3'600'000 == 0 && ms > 0)
        return QStringLiteral("%1h").arg(ms / 3'600'000);
    if (ms % 60'000 == 0 && ms > 0)
        return QStringLiteral("%1min").arg(ms / 60'000);
    if (ms % 1000 == 0)
        return QStringLiteral("%1s").arg(ms / 1000);
    return QStringLiteral("%1ms").arg(ms);
}

} // namespace

QString alarmChangeName(AlarmChange change)
{
    switch (change) {
    case AlarmChange::Active:
        return QStringLiteral("active");
    case AlarmChange::Cleared:
        return QStringLiteral("cleared");
    case AlarmChange::Acknowledged:
        return QStringLiteral("acknowledged");
    }
    return {};
}

std::optional<AlarmChange> alarmChangeNamed(const QString &name)
{
    // Compares with the words alarmChangeName() gives, so both directions agree. The match is
    // exact and case-sensitive, and a new AlarmChange has to be added to this list to be readable.
    for (const AlarmChange change : {AlarmChange::Active, AlarmChange::Cleared, AlarmChange::Acknowledged}) {
        if (alarmChangeName(change) == name)
            return change;
    }
    return std::nullopt;
}

bool AlarmRule::beyondAt(double value) const
{
    // Strict on both sides: a value equal to a limit is not beyond it.
    return (above && value > *above) || (below && value < *below);
}

// With above=80 and clear=75, 81 fires, 78 and 75 keep the alarm active, and 74.9 clears it.
// Without clear= a value of exactly 80 neither fires nor clears. Where both limits are set, the
// value has to be inside both.
bool AlarmRule::insideAt(double value) const
{
    // clear= goes with the one limit given; the configuration refuses it beside two.
    if (above && value >= clear.value_or(*above))
        return false;
    return !below || value > clear.value_or(*below);
}

AlarmMachine::AlarmMachine(AlarmRule rule, QString station)
    : m_rule(std::move(rule))
    , m_station(std::move(station))
{}

std::optional<AlarmEvent> AlarmMachine::takeValue(double value, qint64 atMs)
{
    // NaN and infinity are dropped before they can replace the last value or move the state.
    if (!std::isfinite(value))
        return std::nullopt;
    // Stored before see(), since the text and the event made there read m_value.
    m_value = value;
    return see(m_rule.beyondAt(value), m_rule.insideAt(value), atMs);
}

std::optional<AlarmEvent> AlarmMachine::takeCondition(bool holds, const QString &why, qint64 atMs)
{
    // The reason is kept from the last report that held; the texts for clearing do not use it.
    if (holds)
        m_why = why;
    return see(holds, !holds, atMs);
}

std::optional<AlarmEvent> AlarmMachine::deviceRead(qint64 atMs)
{
    // A reading that arrives late with an older time cannot move the last good reading back and
    // make the silence look longer.
    m_lastReadMs = std::max(m_lastReadMs, atMs);
    return see(false, true, atMs);
}

std::optional<AlarmEvent> AlarmMachine::tick(qint64 nowMs)
{
    switch (m_rule.kind) {
    case AlarmRule::Kind::SilentDevice:
        // Zero means neither restore() nor a reading has set a starting point, so there is no
        // silence to measure yet. The comparison is strict: at 300,000 ms the alarm fires at the
        // first tick later than that after the last reading.
        if (m_lastReadMs > 0 && nowMs - m_lastReadMs > m_rule.silentForMs)
            return see(true, false, nowMs);
        return std::nullopt;
    case AlarmRule::Kind::Point:
    case AlarmRule::Kind::Backlog:
        // for= runs out on the clock as well: a point read once a minute fires when due.
        if (m_state == AlarmState::Pending && m_value && m_rule.beyondAt(*m_value))
            return see(true, false, nowMs);
        return std::nullopt;
    case AlarmRule::Kind::PortLost:
    case AlarmRule::Kind::StoreFailing:
        // No new report is needed: had the condition ended, takeCondition() would already have
        // taken the alarm out of Pending.
        if (m_state == AlarmState::Pending)
            return see(true, false, nowMs);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<AlarmEvent> AlarmMachine::acknowledge(qint64 atMs)
{
    // A zero m_sinceMs means the alarm has never fired. The state is not looked at, so a cleared
    // alarm can be acknowledged, and so can one that is pending again after an earlier firing.
    if (m_sinceMs == 0 || m_acknowledged)
        return std::nullopt;
    m_acknowledged = true;
    return event(AlarmChange::Acknowledged, atMs);
}

void AlarmMachine::restore(const QList<AlarmEvent> &lastEvents, qint64 startMs)
{
    m_lastReadMs = startMs;
    const AlarmEvent *lastChange = nullptr;
    const AlarmEvent *lastFired = nullptr;
    for (const AlarmEvent &each : lastEvents) {
        if (each.alarm != m_rule.name || each.state == AlarmChange::Acknowledged)
            continue;
        // The list has no fixed order, so the latest is found by time; between equal times the
        // later entry wins.
        if (!lastChange || each.atMs >= lastChange->atMs)
            lastChange = &each;
        if (each.state == AlarmChange::Active && (!lastFired || each.atMs >= lastFired->atMs))
            lastFired = &each;
    }
    // Without an earlier change the alarm stays Inactive, but its silence already counts from
    // startMs. Pending is never restored, so for= begins anew after a restart.
    if (!lastChange)
        return;
    m_state = lastChange->state == AlarmChange::Active ? AlarmState::Active : AlarmState::Cleared;
    m_sinceMs = lastChange->atMs;
    m_value = lastChange->value;
    m_text = lastChange->text;
    // An acknowledgement counts only from the last firing on. Fired at 100, acknowledged at 150
    // and cleared at 200 gives a cleared, acknowledged alarm; a further firing at 300 makes it
    // unacknowledged.
    m_acknowledged = std::any_of(lastEvents.begin(), lastEvents.end(), [&](const AlarmEvent &each) {
        return each.alarm == m_rule.name && each.state == AlarmChange::Acknowledged &&
               (!lastFired || each.atMs >= lastFired->atMs);
    });
}

std::optional<AlarmEvent> AlarmMachine::see(bool beyond, bool inside, qint64 atMs)
{
    switch (m_state) {
    case AlarmState::Inactive:
    case AlarmState::Cleared:
        if (!beyond)
            return std::nullopt;
        if (m_rule.forMs > 0) {
            // Remembers whether the alarm was Inactive or Cleared, so that a condition that ends
            // too early leaves no change of state behind.
            m_restState = m_state;
            m_state = AlarmState::Pending;
            m_pendingSinceMs = atMs;
            return std::nullopt;
        }
        break;
    case AlarmState::Pending:
        // One sighting that is not beyond, even a value equal to the limit, ends the wait, and the
        // next one beyond starts it from zero.
        if (!beyond) {
            m_state = m_restState;
            return std::nullopt;
        }
        // With forMs at 10,000, a sighting 9,999 ms after the first does nothing and one at 10,000
        // ms fires.
        if (atMs - m_pendingSinceMs < m_rule.forMs)
            return std::nullopt;
        break;
    case AlarmState::Active:
        if (!inside)
            return std::nullopt;
        m_state = AlarmState::Cleared;
        m_sinceMs = atMs;
        m_text = describe(false);
        return event(AlarmChange::Cleared, atMs);
    }
    // Reached by the two breaks above: at once without for=, or when it has run out. A new firing
    // needs a new acknowledgement.
    m_state = AlarmState::Active;
    m_acknowledged = false;
    m_sinceMs = atMs;
    m_text = describe(true);
    return event(AlarmChange::Active, atMs);
}

AlarmEvent AlarmMachine::event(AlarmChange change, qint64 atMs) const
{
    AlarmEvent made{m_station, m_rule.name, atMs, change, std::nullopt, m_text};
    // The other kinds carry no value. An acknowledgement takes the latest value, which may differ
    // from the one quoted in its text.
    if (m_rule.kind == AlarmRule::Kind::Point || m_rule.kind == AlarmRule::Kind::Backlog)
        made.value = m_value;
    if (change == AlarmChange::Acknowledged)
        made.text = alarmText(QT_TRANSLATE_NOOP("Alarms", "操作员已确认：%1")).arg(m_text);
    return made;
}

QString AlarmMachine::describe(bool beyond) const
{
    const QString value = m_value ? number(*m_value) : QString();
    // The unit brings its own leading space, so the templates can put it right behind the number
    // and a point without a unit leaves no gap.
    const QString unit = m_rule.unit.isEmpty() ? QString() : ' ' + m_rule.unit;
    switch (m_rule.kind) {
    case AlarmRule::Kind::Point:
        if (!beyond)
            return alarmText(QT_TRANSLATE_NOOP("Alarms", "%1 为 %2%3，已恢复正常"))
                .arg(m_rule.point, value, unit);
        // Tells which limit was passed when a rule has both; a value not above the upper one must
        // have fired on the lower one.
        if (m_value && m_rule.above && *m_value > *m_rule.above)
            return alarmText(QT_TRANSLATE_NOOP("Alarms", "%1 为 %2%3，高于上限 %4%3"))
                .arg(m_rule.point, value, unit, number(*m_rule.above));
        return alarmText(QT_TRANSLATE_NOOP("Alarms", "%1 为 %2%3，低于下限 %4%3"))
            .arg(m_rule.point, value, unit, number(m_rule.below.value_or(0)));
    case AlarmRule::Kind::SilentDevice:
        return beyond ? alarmText(QT_TRANSLATE_NOOP("Alarms", "设备 %1 已 %2 没有正常读数"))
                            .arg(m_rule.device, duration(m_rule.silentForMs))
                      : alarmText(QT_TRANSLATE_NOOP("Alarms", "设备 %1 恢复应答")).arg(m_rule.device);
    case AlarmRule::Kind::PortLost:
        return beyond ? alarmText(QT_TRANSLATE_NOOP("Alarms", "线路 %1 的串口不可用：%2"))
                            .arg(m_rule.device, m_why)
                      : alarmText(QT_TRANSLATE_NOOP("Alarms", "线路 %1 的串口已恢复")).arg(m_rule.device);
    case AlarmRule::Kind::StoreFailing:
        return beyond ? alarmText(QT_TRANSLATE_NOOP("Alarms", "存储拒绝写入：%1")).arg(m_why)
                      : alarmText(QT_TRANSLATE_NOOP("Alarms", "存储恢复写入"));
    case AlarmRule::Kind::Backlog:
        return beyond ? alarmText(QT_TRANSLATE_NOOP("Alarms", "%1 行等待写入存储，超过 %2"))
                            .arg(value, number(m_rule.above.value_or(0)))
                      : alarmText(QT_TRANSLATE_NOOP("Alarms", "等待写入存储的行数回落到 %1")).arg(value);
    }
    return {};
}

} // namespace quorvane
