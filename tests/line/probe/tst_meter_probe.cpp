// The meter probe on its own, over a real pseudo-terminal whose far end the test plays: an adapter
// that hears its own sending, meters that answer whole, cut short, after noise, with an error reply,
// or two in turn. What each request is, in which order and at which speed the line carries them,
// and what the probe makes of the answers.

#include "MeterProbe.h"
#include "PtyPair.h"
#include "ResultVerify.h"

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <termios.h>

using quorvane::MeterProbeOutcome;
using quorvane::MeterProtocol;
using Verdict = quorvane::MeterProbeOutcome::Verdict;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The read-address requests as they go on the line, FE wake-up bytes first.
const QByteArray kRequest1997 = hex("FEFEFEFE"
                                    "6899999999999968010265F3C116");
const QByteArray kRequest2007 = hex("FEFEFEFE"
                                    "68AAAAAAAAAAAA681300DF16");

// Replies: 1997 read of C032h from 000000000001 and 000000000002, 2007 address of 112233445566,
// a 1997 error reply (unknown identifier) from 202300001234.
const QByteArray kAddress1997 = hex("6801000000000068810865F3343333333333E516");
const QByteArray kOther1997 = hex("6802000000000068810865F3353333333333E716");
const QByteArray kAddress2007 = hex("FEFE"
                                    "686655443322116893069988776655446516");
const QByteArray kError1997 = hex("6834120000232068C101355016");
// The same error reply from 112233445566, and the 2007 address reply of 000000000001.
const QByteArray kError1997Of2007Meter = hex("6866554433221168C101352C16");
const QByteArray kAddress2007Of1997Meter = hex("680100000000006893063433333333339D16");
// The reply of 000000000002 with its checksum one off.
const QByteArray kDamaged1997 = hex("6802000000000068810865F3353333333333E616");

// A slower meter's reply comes this long after the first; the probe's quiet after a reply is far
// longer, so a slow machine still hears it within the same request.
constexpr int kLateMs = 100;
const quorvane::MeterProbeTiming kTiming{1500, 800, 2};

// The devices' end of the line: answers each request in turn from the list of its edition (an
// empty answer or none left: silence), sends `late` a moment after each answer, as a second meter
// that answers slower, and, as an adapter that hears its own sending, may echo each request.
class FarEnd
{
public:
    FarEnd(bool echo, QList<QByteArray> answers1997, QList<QByteArray> answers2007, QByteArray late)
        : m_echo(echo)
        , m_answers1997(std::move(answers1997))
        , m_answers2007(std::move(answers2007))
        , m_late(std::move(late))
        , m_notifier(m_pty.masterFd(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { serve(); });
    }

    bool isValid() const { return m_pty.isValid(); }
    QString device() const { return m_pty.slavePath(); }
    // "1997" or "2007" per request heard, in order; "?" for bytes that were neither.
    QStringList requests() const { return m_requests; }
    // The line's speed as each request arrived (the port's own settings come back at its close).
    QList<speed_t> speeds() const { return m_speeds; }

private:
    void serve()
    {
        m_pending += m_pty.received();
        m_pty.forget();
        for (;;) {
            QByteArray answer;
            if (m_pending.startsWith(kRequest1997) || m_pending.startsWith(kRequest2007))
                m_speeds << m_pty.outputSpeed();
            if (m_pending.startsWith(kRequest1997)) {
                m_requests << "1997";
                answer = m_answers1997.value(m_asked1997++);
                m_pending.remove(0, kRequest1997.size());
                if (m_echo)
                    answer.prepend(kRequest1997);
            } else if (m_pending.startsWith(kRequest2007)) {
                m_requests << "2007";
                answer = m_answers2007.value(m_asked2007++);
                m_pending.remove(0, kRequest2007.size());
                if (m_echo)
                    answer.prepend(kRequest2007);
            } else {
                if (m_pending.size() >= qMax(kRequest1997.size(), kRequest2007.size())) {
                    m_requests << "?";
                    m_pending.clear();
                }
                return;
            }
            if (!answer.isEmpty())
                m_pty.write(answer);
            if (!answer.isEmpty() && !m_late.isEmpty())
                QTimer::singleShot(kLateMs, &m_notifier, [this] { m_pty.write(m_late); });
        }
    }

    PtyPair m_pty;
    bool m_echo;
    QList<QByteArray> m_answers1997;
    QList<QByteArray> m_answers2007;
    QByteArray m_late;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    QStringList m_requests;
    QList<speed_t> m_speeds;
    int m_asked1997 = 0;
    int m_asked2007 = 0;
};

} // namespace

class MeterProbeTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldJudgeWhatTheLineAnswers_data();
    void shouldJudgeWhatTheLineAnswers();
    void shouldFailWhenThePortCannotBeOpened();
};

void MeterProbeTest::shouldJudgeWhatTheLineAnswers_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QList<QByteArray>>("answers1997");
    QTest::addColumn<QList<QByteArray>>("answers2007");
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("requests");

    const QList<QByteArray> none;
    const int found = int(Verdict::Found);
    const int y1997 = int(MeterProtocol::Dlt645_1997);
    const int y2007 = int(MeterProtocol::Dlt645_2007);
    const QStringList all{"1997", "1997", "2007", "2007"};

    const QByteArray now;
    // A 2007 meter stays silent to the 1997 request, so 2007 is asked after a 1997 answer too.
    QTest::newRow("1997 meter at once") << false << QList{kAddress1997} << none << now << found
                                        << "000000000001" << y1997 << QStringList{"1997", "2007", "2007"};
    QTest::newRow("2007 meter, 1997 asked twice first")
        << false << none << QList{kAddress2007} << now << found << "112233445566" << y2007 << all.first(3);
    // The echo is a request, not an answer, and no garbling either.
    QTest::newRow("adapter echo, no meter")
        << true << none << none << now << int(Verdict::NoAnswer) << QString() << y1997 << all;
    // An adapter's glitch as it turns its driver around.
    QTest::newRow("a stray byte after each request")
        << false << QList{hex("00"), hex("00")} << QList{hex("FF"), hex("FF")} << now
        << int(Verdict::NoAnswer) << QString() << y1997 << all;
    QTest::newRow("adapter echo and a 1997 meter")
        << true << QList{kAddress1997} << none << now << found << "000000000001" << y1997
        << QStringList{"1997", "2007", "2007"};
    QTest::newRow("noise, then a clean reply to the retry")
        << false << QList{hex("00FF6812"), kAddress1997} << none << now << found << "000000000001" << y1997
        << all;
    QTest::newRow("error reply in 1997, address in 2007")
        << false << QList{kError1997Of2007Meter, kError1997Of2007Meter} << QList{kAddress2007} << now << found
        << "112233445566" << y2007 << all.first(3);
    // One meter that speaks both editions is one meter: the first edition that answered.
    QTest::newRow("one meter answering both editions")
        << false << QList{kAddress1997} << QList{kAddress2007Of1997Meter} << now << found << "000000000001"
        << y1997 << QStringList{"1997", "2007"};
    QTest::newRow("a 1997 and a 2007 meter")
        << false << QList{kAddress1997} << QList{kAddress2007} << now << int(Verdict::Several) << QString()
        << y1997 << QStringList{"1997", "2007"};
    QTest::newRow("a refusing 1997 meter and a 2007 meter")
        << false << QList{kError1997, kError1997} << QList{kAddress2007} << now << int(Verdict::Several)
        << QString() << y1997 << all.first(3);
    QTest::newRow("error replies only") << false << QList{kError1997, kError1997} << none << now
                                        << int(Verdict::Refused) << QString() << y1997 << all;
    // Garbled the same way each time: several meters, so 2007 is not asked.
    QTest::newRow("replies cut short")
        << false << QList{kAddress1997.first(12), kAddress1997.first(12)} << QList{kAddress2007} << now
        << int(Verdict::Garbled) << QString() << y1997 << all.first(2);
    QTest::newRow("adapter echo and replies cut short")
        << true << QList{kAddress1997.first(12), kAddress1997.first(12)} << none << now
        << int(Verdict::Garbled) << QString() << y1997 << all.first(2);
    QTest::newRow("two meters in turn")
        << false << QList{kAddress1997 + kOther1997, kAddress1997 + kOther1997} << none << now
        << int(Verdict::Garbled) << QString() << y1997 << all.first(2);
    // As the receiver reads two frames sent at once: each byte the AND of both.
    const QByteArray overlaid = hex("6800000000000068810865F3343333333333E516");
    QTest::newRow("two meters laid over each other")
        << false << QList{overlaid, overlaid} << none << now << int(Verdict::Garbled) << QString() << y1997
        << all.first(2);
    // The first reply is whole; the probe still listens, and hears the second meter's.
    QTest::newRow("a second meter answering later, damaged")
        << false << QList{kAddress1997, kAddress1997} << none << kDamaged1997 << int(Verdict::Garbled)
        << QString() << y1997 << all.first(2);
    QTest::newRow("a second meter answering later")
        << false << QList{kAddress1997, kAddress1997} << none << kOther1997 << int(Verdict::Garbled)
        << QString() << y1997 << all.first(2);
}

void MeterProbeTest::shouldJudgeWhatTheLineAnswers()
{
    QFETCH(bool, echo);
    QFETCH(QList<QByteArray>, answers1997);
    QFETCH(QList<QByteArray>, answers2007);
    QFETCH(QByteArray, late);
    QFETCH(int, verdict);
    QFETCH(QString, address);
    QFETCH(int, protocol);
    QFETCH(QStringList, requests);

    FarEnd line(echo, answers1997, answers2007, late);
    QVERIFY(line.isValid());
    const auto probed = quorvane::probeMeter(line.device(), kTiming);
    QVERIFY_OK(probed);
    QCOMPARE(int(probed->verdict), verdict);
    QCOMPARE(probed->address, address);
    if (probed->verdict == Verdict::Found || probed->verdict == Verdict::Refused)
        QCOMPARE(int(probed->protocol), protocol);
    QCOMPARE(line.requests(), requests);
    if (probed->verdict == Verdict::Several)
        QCOMPARE(probed->addressesHeard.size(), 2);
    QCOMPARE(line.speeds(), QList<speed_t>(requests.size(), B1200));
}

void MeterProbeTest::shouldFailWhenThePortCannotBeOpened()
{
    const auto probed = quorvane::probeMeter("/dev/quorvane-no-such-port");
    QVERIFY(!probed.ok());
    QVERIFY2(probed.error().contains("/dev/quorvane-no-such-port"), qPrintable(probed.error()));
}

QTEST_GUILESS_MAIN(MeterProbeTest)
#include "tst_meter_probe.moc"
