#include "MeterProbe.h"

#include "MSComm.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>

#include <initializer_list>
#include <optional>

Q_LOGGING_CATEGORY(lcProbe, "quorvane.probe", QtWarningMsg)

namespace quorvane {

namespace {

// Both editions' meters leave the factory at 1200 baud, even parity, 8 data bits, 1 stop bit.
constexpr char kMeterLine[] = "1200,e,8,1";
// A character takes about 9 ms at 1200 baud; how often the waiting bytes are taken only decides
// how soon after the quiet the probe ends.
constexpr int kPollMs = 10;
// Many adapters put a byte or two of their own on the line as they turn their driver around; that
// many bytes without a frame are no meter's answer.
constexpr int kTurnaroundGlitchBytes = 2;
// Replies have bit 7 of the control code set; a frame without it is a request on the line, such
// as the echo of an adapter that hears its own sending.
constexpr quint8 kReplyBit = 0x80;

// What came back to one request.
struct Heard
{
    int bytes = 0;
    int faults = 0;   // damaged frames
    int frames = 0;   // valid frames, requests included
    int leftOver = 0; // bytes of a frame that never completed
    QList<MeterFrame> replies;
};

enum class Answer
{
    Silent,
    Found,
    Refused,
    Garbled
};

Answer judge(const Heard &heard, const MeterFrame **found)
{
    QSet<QString> addresses;
    for (const MeterFrame &reply : heard.replies)
        addresses.insert(reply.address);
    if (heard.faults > 0 || heard.leftOver > 0 || addresses.size() > 1 ||
        (heard.bytes > kTurnaroundGlitchBytes && heard.frames == 0))
        return Answer::Garbled;
    for (const MeterFrame &reply : heard.replies) {
        if (reply.kind == MeterFrameKind::Address) {
            *found = &reply;
            return Answer::Found;
        }
    }
    return heard.replies.isEmpty() ? Answer::Silent : Answer::Refused;
}

// Sends one read-address request and listens: until replyWaitMs when nothing comes back, else
// until the line has been quiet for quietMs after a reply, at most twice the wait and the quiet
// (a reply that starts late still gets its bytes' time at 1200 baud).
Result<Heard> ask(MSComm &comm, MeterProtocol protocol, const MeterProbeTiming &timing)
{
    comm.setInBufferCount(0); // a late reply to the request before is no answer to this one
    MeterFrameReader reader;
    Heard heard;
    if (Status sent = comm.output(meterAddressRequest(protocol)); !sent)
        return sent.failure();

    QElapsedTimer sinceRequest;
    sinceRequest.start();
    QElapsedTimer sinceByte;
    QString lost;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMs);
    const int longest = 2 * timing.replyWaitMs + timing.quietMs;
    QObject::connect(&comm, &MSComm::portLost, &loop, [&](const QString &reason) {
        lost = reason;
        loop.quit();
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!comm.portOpen()) {
            lost = comm.lossReason();
            loop.quit();
            return;
        }
        const QByteArray bytes = comm.input();
        if (!bytes.isEmpty()) {
            heard.bytes += int(bytes.size());
            sinceByte.start();
            for (const MeterFrame &frame : reader.feed(bytes)) {
                ++heard.frames;
                if (frame.control & kReplyBit)
                    heard.replies.append(frame);
            }
        }
        const bool replied = !heard.replies.isEmpty() || reader.faults().total() > 0;
        const bool quiet = !sinceByte.isValid() || sinceByte.elapsed() >= timing.quietMs;
        if ((replied && quiet) || (sinceRequest.elapsed() >= timing.replyWaitMs && quiet) ||
            sinceRequest.elapsed() >= longest)
            loop.quit();
    });
    poll.start();
    loop.exec();
    poll.stop();
    if (!lost.isEmpty())
        return fail(lost);
    heard.faults = reader.faults().total();
    heard.leftOver = reader.buffered();
    qCDebug(lcProbe) << (protocol == MeterProtocol::Dlt645_1997 ? "1997:" : "2007:") << heard.bytes
                     << "bytes," << heard.frames << "frames," << heard.replies.size() << "replies,"
                     << heard.faults << "damaged," << heard.leftOver << "left over";
    return heard;
}

} // namespace

Result<MeterProbeOutcome> probeMeter(const QString &device, const MeterProbeTiming &timing)
{
    MSComm comm;
    comm.setDevice(device);
    if (Status set = comm.setSettings(QString::fromLatin1(kMeterLine)); !set)
        return set.failure();
    if (Status opened = comm.setPortOpen(true); !opened)
        return opened.failure();

    MeterProbeOutcome outcome;
    std::optional<MeterProbeOutcome> found;
    bool refused = false;
    for (const MeterProtocol protocol : {MeterProtocol::Dlt645_1997, MeterProtocol::Dlt645_2007}) {
        bool garbled = false;
        for (int attempt = 0; attempt < timing.attempts; ++attempt) {
            const Result<Heard> heard = ask(comm, protocol, timing);
            if (!heard)
                return heard.failure();
            outcome.bytesHeard += heard->bytes;
            outcome.damagedFrames += heard->faults;
            for (const MeterFrame &reply : heard->replies) {
                if (!outcome.addressesHeard.contains(reply.address)) {
                    outcome.addressesHeard.append(reply.address);
                    outcome.editionsHeard.append(protocol);
                }
            }
            const MeterFrame *answer = nullptr;
            const Answer judged = judge(*heard, &answer);
            if (judged == Answer::Found) {
                if (!found) {
                    found = MeterProbeOutcome{};
                    found->address = answer->reportedAddress;
                    found->protocol = answer->protocol.value_or(protocol);
                }
                // A clean answer to the retry outweighs noise before it; the other edition is
                // still asked.
                garbled = false;
                break;
            }
            if (judged == Answer::Refused) {
                if (!refused)
                    outcome.protocol = protocol;
                refused = true;
            }
            garbled = garbled || judged == Answer::Garbled;
        }
        // The same garbling again and again is several meters answering, and those of the other
        // edition's request would only add to it.
        if (garbled) {
            outcome.verdict = MeterProbeOutcome::Verdict::Garbled;
            return outcome;
        }
    }
    // Clean answers from two addresses are two meters, one of each edition (or a refusing one
    // beside one that answers): neither address alone is the line's meter.
    if (outcome.addressesHeard.size() > 1) {
        outcome.verdict = MeterProbeOutcome::Verdict::Several;
        return outcome;
    }
    if (found) {
        outcome.verdict = MeterProbeOutcome::Verdict::Found;
        outcome.address = found->address;
        outcome.protocol = found->protocol;
        return outcome;
    }
    outcome.verdict = refused ? MeterProbeOutcome::Verdict::Refused : MeterProbeOutcome::Verdict::NoAnswer;
    return outcome;
}

} // namespace quorvane
