#pragma once

// The simulated site's console in quorvane-bus-sim: what its devices sent, told on standard output
// as it goes out, and faults switched while it runs, taken from standard input. So a program on
// the far end of the lines (a station under test) can be checked against each value the devices
// really sent, and a device can fall silent in the middle of a run as a meter whose supply fails.

#include "SiteSimulator.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace quorvane::sim {

class SiteConsole : public QObject
{
    Q_OBJECT
public:
    // How often the devices' notes are looked at: well under a poll of the fastest device.
    static constexpr int kNotesEveryMs = 100;
    // A command line longer than any command is not one; it is dropped whole.
    static constexpr qsizetype kMostCommandBytes = 256;

    explicit SiteConsole(SiteSimulator *site, QObject *parent = nullptr);

    // Each value a site device sent in an intact reply, once, as
    // "sent POINT VALUE STARTED_MS AT_MS": the value with every digit a double holds, the Unix
    // milliseconds the reply's first byte was about to go and its last byte was out.
    void printSent();
    // What was sent since the last look, at once: at the end, so that no note of a reply stays untold.
    void printNewNotes();
    // Commands from the descriptor (standard input), one a line: "silent DEVICE yes|no" and
    // "garble DEVICE yes|no", each answered "ok" and the command on standard output once in force,
    // or refused with the reason on standard error. The end of the input ends the commands only.
    void takeCommands(int fd);

    // The answer to one command line (without its newline): "ok …" or the reason it is refused.
    QByteArray command(const QByteArray &line);

private:
    void readCommands();

    SiteSimulator *m_site;
    QTimer m_notes;
    QStringList m_points;
    // The last reply's time printed, per point.
    QHash<QString, qint64> m_printedAtMs;
    std::unique_ptr<QSocketNotifier> m_input;
    int m_fd = -1;
    QByteArray m_pending;
    bool m_dropping = false; // the rest of an over-long line is skipped
};

} // namespace quorvane::sim
