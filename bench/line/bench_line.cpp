// One RS-485 line of 32 DL/T 645-2007 meters at 1200 baud 8E1, polled by the station's own poller
// (SitePolling, LinePoller, LineScheduler) over a pseudo-terminal with the simulated site on its
// far end, each meter answering after the same latency: the polls a minute the line achieves
// against its physical limit, and the same line with four of the meters silent.
//
//   bench_line [--runs N] [--smoke] [--minutes M] [--latency-ms L] [--gap-ms G]
//
// The limit is one round of the line at the speed of its wire: each meter's request and reply, as
// the station writes the one and the simulator the other, at 11 bits a character, plus the
// meter's latency and the line's gap, and nothing else. A pseudo-terminal carries bytes at once,
// so the simulator paces the line: a request counts as arrived once its bytes' line time has
// passed since its first byte came, and the reply goes out one character time after another. That
// pacing is timed first, from a plain descriptor on the line (a request written, its reply's bytes
// timed as they come), against the same byte counts at the baud rate.
//
// Each poll's end is counted where the station tells it (SitePolling::deviceChanged, with the
// device's count of good replies); a window's polls are those whose replies completed in it,
// after a warm-up. The silent meters are the 5th, 13th, 21st and 29th; the other 28's polls a
// minute, each on average, are set against the same 28's on the line with all 32 answering.
#include "BenchOptions.h"
#include "Figures.h"
#include "LineLimit.h"
#include "SiteDevices.h"
#include "SitePolling.h"
#include "SiteSimulator.h"
#include "StationConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

constexpr char kUsage[] = "bench_line [--runs N] [--smoke] [--minutes M] [--latency-ms L] [--gap-ms G]";
constexpr int kMeters = 32;
const QString kLine = u"bench"_s;
const QStringList kSilent{u"M05"_s, u"M13"_s, u"M21"_s, u"M29"_s};

void note(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void waitFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<Site> siteOf(int gapMs)
{
    const QString text = u"[line.%1]\nport=/dev/ttyUSB9\ngap_ms=%2\n\n"_s.arg(kLine).arg(gapMs) +
                         meterSections(kLine, u"M"_s, kMeters, u"energy"_s);
    const auto config = parseStationConfig(u"bench-line.ini"_s, text.toUtf8());
    if (!config) {
        note(config.error());
        return std::nullopt;
    }
    return config->site;
}

std::unique_ptr<sim::SiteSimulator> startSimulator(const Site &site, int latencyMs, const QStringList &silent)
{
    auto made = sim::SiteSimulator::create(site);
    if (!made) {
        note(made.error());
        return nullptr;
    }
    std::unique_ptr<sim::SiteSimulator> simulator = std::move(*made);
    for (const QString &device : simulator->deviceNames())
        simulator->setLatency(device, std::chrono::milliseconds(latencyMs));
    for (const QString &device : silent)
        simulator->setSilent(device, true);
    if (const Status started = simulator->start(); !started) {
        note(started.error());
        return nullptr;
    }
    simulator->setMoving(true);
    return simulator;
}

// The station's side of the line as a plain descriptor at 1200 baud 8E1, with no poller between
// the bytes and their times.
class PlainPort
{
public:
    explicit PlainPort(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios tio;
        if (m_fd < 0) {
            m_error = u"open: "_s + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        if (tcgetattr(m_fd, &tio) != 0) {
            m_error = u"tcgetattr: "_s + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        cfmakeraw(&tio);
        // A pseudo-terminal takes no parity: the far end reads 8E1 from the meters' 1200 baud.
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B1200);
        cfsetospeed(&tio, B1200);
        m_ready = tcsetattr(m_fd, TCSANOW, &tio) == 0;
        if (!m_ready)
            m_error = u"tcsetattr: "_s + QString::fromLocal8Bit(strerror(errno));
    }
    ~PlainPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainPort(const PlainPort &) = delete;
    PlainPort &operator=(const PlainPort &) = delete;

    bool ready() const { return m_ready; }
    const QString &error() const { return m_error; }

    struct Timed
    {
        double requestToLastMs = 0;
        double firstToLastMs = 0;
    };

    // Writes the request and times the reply's bytes until `replyBytes` have come, within 5 s.
    std::optional<Timed> ask(const QByteArray &request, qsizetype replyBytes)
    {
        using Clock = std::chrono::steady_clock;
        tcflush(m_fd, TCIOFLUSH);
        const auto sent = Clock::now();
        if (::write(m_fd, request.constData(), size_t(request.size())) != request.size())
            return std::nullopt;
        std::optional<Clock::time_point> first;
        qsizetype got = 0;
        while (got < replyBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                sent + std::chrono::seconds(5) - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, int(left.count())) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            if (!first)
                first = Clock::now();
            got += n;
        }
        const auto last = Clock::now();
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        return Timed{ms(last - sent), ms(last - *first)};
    }

private:
    int m_fd = -1;
    bool m_ready = false;
    QString m_error;
};

// The simulator's pacing of one meter, timed from the plain descriptor: the median of `times`
// requests. The line's other meters are there but not asked.
bool measurePacing(const Site &site, const PollOnLine &poll, const QByteArray &request, int latencyMs,
                   int times)
{
    std::unique_ptr<sim::SiteSimulator> simulator = startSimulator(site, latencyMs, {});
    if (!simulator)
        return false;
    PlainPort port(simulator->devicePath(kLine));
    if (!port.ready()) {
        note(u"cannot open the simulated line %1: %2"_s.arg(simulator->devicePath(kLine), port.error()));
        return false;
    }
    std::vector<double> whole, reply;
    for (int i = 0; i < times; ++i) {
        const std::optional<PlainPort::Timed> timed = port.ask(request, poll.replyBytes);
        if (!timed) {
            note(u"%1 did not answer its request within 5 s"_s.arg(poll.device));
            return false;
        }
        whole.push_back(timed->requestToLastMs);
        reply.push_back(timed->firstToLastMs);
        // The line's quiet time before the next request, as the station keeps it.
        waitFor(50);
    }
    const double characterMs = 11 * 1000.0 / 1200;
    const double expected = double(poll.requestBytes + poll.replyBytes) * characterMs + latencyMs;
    printFigure(
        u"line"_s,
        u"a meter's request to its reply's last byte on the simulated line, %1 + %2 bytes at 1200 baud "
        "8E1 and %3 ms latency, against the bytes' line time plus the latency"_s.arg(poll.requestBytes)
            .arg(poll.replyBytes)
            .arg(latencyMs),
        median(whole), u"ms"_s, expected, u"1.00x reference (paced)"_s);
    printFigure(u"line"_s,
                u"a reply's first to last byte, %1 bytes at 1200 baud 8E1, against %2 character times"_s
                    .arg(poll.replyBytes)
                    .arg(poll.replyBytes - 1),
                median(reply), u"ms"_s, double(poll.replyBytes - 1) * characterMs,
                u"1.00x reference (paced)"_s);
    return true;
}

struct LineRun
{
    double seconds = 0;
    std::map<QString, qint64> replies; // in the window, by device
    std::map<QString, qint64> requests;
};

// The line polled by the station for the warm-up and then the window.
std::optional<LineRun> pollLine(const Site &site, const QStringList &names, int latencyMs,
                                const QStringList &silent, qint64 warmUpMs, qint64 windowMs)
{
    std::unique_ptr<sim::SiteSimulator> simulator = startSimulator(site, latencyMs, silent);
    if (!simulator)
        return std::nullopt;
    SitePolling polling;
    std::map<int, PolledCounts> replies;
    QString lost;
    QObject::connect(&polling, &SitePolling::deviceChanged, &polling,
                     [&](const QString &, int device, DeviceHealth, const PolledCounts &counts) {
                         replies[device] = counts;
                     });
    QObject::connect(&polling, &SitePolling::portChanged, &polling,
                     [&](const QString &, bool open, const QString &reason) {
                         if (!open)
                             lost = reason;
                     });
    if (const Status started =
            polling.start(site, [&](const SiteLine &line) { return simulator->devicePath(line.name); });
        !started) {
        note(started.error());
        return std::nullopt;
    }
    waitFor(warmUpMs);
    const std::map<int, PolledCounts> before = replies;
    QElapsedTimer window;
    window.start();
    waitFor(windowMs);
    const std::map<int, PolledCounts> after = replies;
    LineRun run;
    run.seconds = double(window.nsecsElapsed()) / 1e9;
    polling.stop();
    simulator->stop();
    if (!lost.isEmpty()) {
        note(u"the line was lost: %1"_s.arg(lost));
        return std::nullopt;
    }
    for (int device = 0; device < names.size(); ++device) {
        const auto at = [device](const std::map<int, PolledCounts> &counts) {
            const auto found = counts.find(device);
            return found == counts.end() ? PolledCounts{} : found->second;
        };
        run.replies[names.at(device)] = at(after).replies - at(before).replies;
        run.requests[names.at(device)] = at(after).requests - at(before).requests;
    }
    return run;
}

// Polls a minute of the devices named, each on average.
double perMinuteEach(const LineRun &run, const QStringList &devices)
{
    qint64 total = 0;
    for (const QString &device : devices)
        total += run.replies.at(device);
    return double(total) / double(devices.size()) / (run.seconds / 60);
}

} // namespace

int main(int argc, char *argv[])
{
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options))
        return 2;
    const double minutes = takeNumberOption(argc, argv, "--minutes").value_or(options.smoke ? 0.05 : 3);
    const int latencyMs = int(takeNumberOption(argc, argv, "--latency-ms").value_or(50));
    const int gapMs = int(takeNumberOption(argc, argv, "--gap-ms").value_or(SiteLine::kDefaultGapMs));
    if (!refuseLeftovers(argc, argv, kUsage))
        return 2;
    if (minutes <= 0 || latencyMs < 0 || latencyMs > 10000 || gapMs < 0 || gapMs > 10000) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::optional<Site> site = siteOf(gapMs);
    if (!site)
        return 1;
    const Result<QList<PollOnLine>> polls = pollsOnLine(*site, kLine, latencyMs);
    if (!polls) {
        note(polls.error());
        return 1;
    }
    QStringList names;
    for (const PollOnLine &poll : *polls)
        names << poll.device;
    const PollOnLine &first = polls->first();
    const double limit = double(kMeters) * 60000.0 / roundMs(*polls);
    note(u"a poll: %1 request and %2 reply bytes at 1200 baud 8E1, %3 ms latency, %4 ms gap: %5 ms; "
         "the line's limit %6 polls a minute"_s.arg(first.requestBytes)
             .arg(first.replyBytes)
             .arg(latencyMs)
             .arg(gapMs)
             .arg(first.lineMs, 0, 'f', 1)
             .arg(limit, 0, 'f', 1));

    Result<std::vector<std::unique_ptr<LineDevice>>> station = lineDevicesOf(*site, kLine);
    if (!station || station->empty()) {
        note(station ? u"no devices on the line"_s : station.error());
        return 1;
    }
    if (!measurePacing(*site, first, station->front()->requests().front(), latencyMs, options.smoke ? 2 : 10))
        return 1;

    QStringList answering = names;
    for (const QString &device : kSilent)
        answering.removeAll(device);
    const qint64 warmUpMs = options.smoke ? 1000 : 20000;
    const qint64 windowMs = qint64(minutes * 60000);
    std::vector<double> alive, aliveOthers, deadOthers;
    for (int run = 0; run < options.runs; ++run) {
        const std::optional<LineRun> all = pollLine(*site, names, latencyMs, {}, warmUpMs, windowMs);
        if (!all)
            return 1;
        const std::optional<LineRun> some = pollLine(*site, names, latencyMs, kSilent, warmUpMs, windowMs);
        if (!some)
            return 1;
        alive.push_back(perMinuteEach(*all, names) * kMeters);
        aliveOthers.push_back(perMinuteEach(*all, answering));
        deadOthers.push_back(perMinuteEach(*some, answering));
        qint64 silentAsked = 0;
        for (const QString &device : kSilent)
            silentAsked += some->requests.at(device);
        note(u"run %1: %2 polls a minute with all answering (%3 each of the 28), %4 each of the 28 with 4 "
             "silent, which were asked %5 times in %6 s"_s.arg(run + 1)
                 .arg(alive.back(), 0, 'f', 1)
                 .arg(aliveOthers.back(), 0, 'f', 2)
                 .arg(deadOthers.back(), 0, 'f', 2)
                 .arg(silentAsked)
                 .arg(some->seconds, 0, 'f', 0));
    }
    const QString line =
        u"%1 DL/T 645-2007 meters (energy) at 1200 baud 8E1 on one pseudo-terminal line, %2 ms "
        "latency each, gap %3 ms"_s.arg(kMeters)
            .arg(latencyMs)
            .arg(gapMs);
    printFigure(u"line"_s, u"polls a minute, %1, against the line's limit"_s.arg(line), median(alive),
                u"polls/min"_s, limit, u">= 0.9x reference"_s);
    printFigure(
        u"line"_s,
        u"polls a minute of each of the 28 answering meters, 4 silent, %1, against the same 28 with all "
        "answering"_s.arg(line),
        median(deadOthers), u"polls/min"_s, median(aliveOthers), u">= 0.95x reference"_s);
    return 0;
}
