#include "ServiceNotifier.h"

#include <QByteArray>

#ifdef QUORVANE_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace quorvane {

namespace {

void notify(const QByteArray &state)
{
#ifdef QUORVANE_HAVE_SYSTEMD
    // A manager that is gone or a full socket must not end the logging: the result is not needed.
    (void)sd_notify(0, state.constData());
#else
    (void)state;
#endif
}

} // namespace

ServiceNotifier::ServiceNotifier()
{
#ifdef QUORVANE_HAVE_SYSTEMD
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        m_pingEveryNs = qint64(usec) * 1000 / 4;
#endif
}

void ServiceNotifier::rowHandedOn()
{
    if (!m_ready) {
        m_ready = true;
        notify("READY=1\nSTATUS=logging");
    }
    if (m_pingEveryNs == 0)
        return;
    if (m_sincePing.isValid() && m_sincePing.nsecsElapsed() < m_pingEveryNs)
        return;
    m_sincePing.start();
    notify("WATCHDOG=1");
}

void ServiceNotifier::status(const QString &text)
{
    notify("STATUS=" + text.toUtf8().replace('\n', ' '));
}

void ServiceNotifier::stopping()
{
    notify("STOPPING=1");
}

} // namespace quorvane
