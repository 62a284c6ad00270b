#include "SiteConsole.h"

#include <QList>

#include <cstdio>

#include <unistd.h>

namespace quorvane::sim {

namespace {

void writeOut(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

SiteConsole::SiteConsole(SiteSimulator *site, QObject *parent)
    : QObject(parent)
    , m_site(site)
{
    m_notes.setInterval(kNotesEveryMs);
    connect(&m_notes, &QTimer::timeout, this, &SiteConsole::printNewNotes);
}

void SiteConsole::printSent()
{
    m_points = m_site->pointNames();
    m_notes.start();
}

void SiteConsole::printNewNotes()
{
    for (const QString &point : std::as_const(m_points)) {
        const auto last = m_site->lastSent(point);
        qint64 &printed = m_printedAtMs[point];
        if (!last || last->atMs <= printed)
            continue;
        // Replies of one device follow one another, so a point's notes are in the order of their
        // times; the device keeps enough of them to span many looks.
        for (const SiteSimulator::Sent &sent : m_site->sent(point)) {
            if (sent.atMs <= printed)
                continue;
            writeOut("sent " + point.toUtf8() + ' ' + QByteArray::number(sent.value, 'g', 17) + ' ' +
                     QByteArray::number(sent.startedMs) + ' ' + QByteArray::number(sent.atMs));
            printed = sent.atMs;
        }
    }
}

void SiteConsole::takeCommands(int fd)
{
    m_fd = fd;
    m_input = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, &SiteConsole::readCommands);
}

void SiteConsole::readCommands()
{
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
        // The end of the input (or a descriptor that cannot be read): the bus goes on as it is.
        m_input->setEnabled(false);
        return;
    }
    m_pending.append(buffer, qsizetype(n));
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (m_dropping) {
            m_dropping = false;
            continue;
        }
        if (line.isEmpty())
            continue;
        const QByteArray answer = command(line);
        if (answer.startsWith("ok "))
            writeOut(answer);
        else
            std::fprintf(stderr, "quorvane-bus-sim: %s\n", answer.constData());
    }
    if (m_pending.size() > kMostCommandBytes) {
        std::fprintf(stderr, "quorvane-bus-sim: a command over %lld bytes, dropped\n",
                     static_cast<long long>(kMostCommandBytes));
        m_pending.clear();
        m_dropping = true;
    }
}

QByteArray SiteConsole::command(const QByteArray &line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() != 3 || (words[2] != "yes" && words[2] != "no"))
        return "not a command: '" + line + "' (silent DEVICE yes|no, garble DEVICE yes|no)";
    const QString device = QString::fromUtf8(words[1]);
    const bool on = words[2] == "yes";
    bool known = false;
    if (words[0] == "silent")
        known = m_site->setSilent(device, on);
    else if (words[0] == "garble")
        known = m_site->setGarbling(device, on);
    else
        return "not a command: '" + words[0] + "' (silent DEVICE yes|no, garble DEVICE yes|no)";
    if (!known)
        return "not a device of the site: '" + words[1] + "'";
    return "ok " + words.join(' ');
}

} // namespace quorvane::sim
