#pragma once

// The station's end of the simulated line in tests: the device path opened and configured with
// termios, as a serial port driver would, with reads bounded by generous deadlines.

#include "PtyPair.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <poll.h>

class StationSide : public TerminalEnd
{
public:
    bool open(const QString &path) { return openPath(path) && setBaud(1200); }

    // Only the baud rate: a pseudo-terminal has no parity bit and refuses a request for one, so
    // the station's serial layer keeps 8E1 to itself there, and so does this end.
    bool setBaud(int baud) { return makeRaw(baud == 1200 ? B1200 : baud == 9600 ? B9600 : B19200); }

    // Reads until count bytes have come or the deadline has passed; returns what came.
    QByteArray readExactly(qsizetype count, int timeoutMs = kGenerousMs)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < count) {
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0)
                break;
            pollfd p{fd(), POLLIN, 0};
            if (::poll(&p, 1, left) <= 0 || !(p.revents & POLLIN))
                break;
            char buffer[256];
            const ssize_t n =
                ::read(fd(), buffer, size_t(qMin<qsizetype>(sizeof buffer, count - bytes.size())));
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

    // The poll events of the port within the time, 0 when none.
    short events(int timeoutMs = kGenerousMs)
    {
        pollfd p{fd(), POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 ? p.revents : 0;
    }

    static constexpr int kGenerousMs = 10000;
};
