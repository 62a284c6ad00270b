#pragma once

// The simulator's end of the line: a pseudo-terminal pair and the link the station opens.
//
// The simulator keeps the master side, and a hold of its own on the slave side, so the master
// never reads a hang-up while the station's port is closed and the line stays raw in between. A
// pseudo-terminal moves bytes instantly; the line restores the real timing: bytes from the station
// gather into a burst that counts as arrived once the line has had time to carry them all, and a
// reply goes out one character time after another.
//
// Owned by one thread at a time (the bus thread while it runs).

#include "SimLineSettings.h"

#include "Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace quorvane::sim {

class SimLine
{
public:
    using Clock = std::chrono::steady_clock;
    // Waits until the time given, serving whatever else must go on meanwhile; false when the
    // write must end (the line closed, the bus stopping).
    using WaitUntil = std::function<bool(Clock::time_point)>;

    // Bytes from the station, taken as one request.
    struct Burst
    {
        QByteArray bytes;
        // The settings the station's side had when the first byte came.
        LineSettings settings;
        // When the last byte had crossed the line.
        Clock::time_point arrived;
    };

    SimLine() = default;
    ~SimLine();
    SimLine(const SimLine &) = delete;
    SimLine &operator=(const SimLine &) = delete;

    // The symbolic link pointed at the slave side of each new pair.
    void setLinkPath(const QString &path) { m_linkPath = path; }
    QString linkPath() const { return m_linkPath; }

    // Opens a new pair, raw, and points the link at its slave side (renamed over the old link, so
    // the path is never missing while it moves). On failure the line stays closed.
    Status open();
    // Closes the pair and removes the link, as when an adapter is pulled.
    void close();
    bool isOpen() const { return m_masterFd >= 0; }
    // The slave side (/dev/pts/N), empty while closed.
    QString slavePath() const { return m_slavePath; }
    // Changes whenever the line is opened or closed, so a reply under way stops with it.
    quint64 generation() const { return m_generation; }

    // The adapter hears what the station sends: each byte comes straight back to the station's
    // side as it crosses the line, before any reply.
    void setEcho(bool echo) { m_echo = echo; }

    // The settings the station set on its side now.
    LineSettings settings() const;

    // The descriptor to poll for the station's bytes; -1 while closed or no longer readable.
    int readDescriptor() const { return m_masterFd >= 0 && !m_broken ? m_masterFd : -1; }
    // The poll reported something other than bytes on readDescriptor(): it is read no more.
    void stopReading(short revents);
    // Gathers what the station wrote into the burst under way.
    void readAvailable();
    bool hasIncoming() const { return !m_incoming.isEmpty(); }
    // When the burst under way will have arrived; at once when it has grown to the largest burst.
    Clock::time_point incomingDue() const;
    Burst takeIncoming();

    // Writes the bytes at once, as a burst of line noise.
    void writeNow(const QByteArray &bytes);
    // Writes the bytes one character time apart at the given settings. False when the line went
    // away or the wait ended it.
    bool writePaced(const QByteArray &bytes, LineSettings line, const WaitUntil &waitUntil);

private:
    void pointLink();

    QString m_linkPath;
    QString m_slavePath;
    int m_masterFd = -1;
    int m_holdFd = -1;
    bool m_broken = false;
    bool m_echo = false;
    quint64 m_generation = 0;
    QByteArray m_incoming;
    Clock::time_point m_incomingSince;
    LineSettings m_incomingSettings;
};

} // namespace quorvane::sim
