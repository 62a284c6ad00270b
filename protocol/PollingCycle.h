#pragma once

namespace quorvane {

// The counters of automatic mode. The cycle counter walks 1, 2, 3, 0: at 2 the temperature
// module is asked (9600 baud), at 0 the meters (1200 baud), so each kind of request goes out every
// two seconds at a 500 ms tick. The watchdog counter walks 1..10, 0 at one tick a second; a read
// that finds the line silent warns only in the second in which it holds 10. Nothing resets them.
class PollingCycle
{
public:
    enum class Request
    {
        None,
        Temperature,
        Meter
    };

    // One tick of the 500 ms timer: advances the cycle counter and says what to send.
    Request tick();
    int triggerCount() const { return m_triggerCount; }

    // One tick of the 1 s watchdog timer.
    void watchdogTick();
    int watchdogCount() const { return m_watchdogCount; }

    // Whether a read that found nothing waiting warns that the line is silent.
    bool warnsOnNoData() const { return m_watchdogCount == kWatchdogWarnAt; }

    static constexpr int kTriggerMax = 3;
    static constexpr int kWatchdogWarnAt = 10;

private:
    int m_triggerCount = 0;
    int m_watchdogCount = 0;
};

} // namespace quorvane
