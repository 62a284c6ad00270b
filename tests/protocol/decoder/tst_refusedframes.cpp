/*
 * Feeds the decoder streams of good, damaged and error frames and checks which device each refusal
 * or error answer is charged to. A table row holds a stream, a read length and the expected
 * results; the test cuts the stream into reads, passes them in order to one decoder and gathers
 * what each feed returns. Damaged frames must land in badFrames and valid error answers in
 * errorReplies. The lists are compared whole, so their order matters and a second report of the
 * same frame fails the test. Good module replies are counted too, since a refused frame must not
 * cost the reading behind it.
 */
#include "DecoderTestSupport.h"

#include <QTest>

using namespace decodertest;
using quorvane::DecodedReplies;
using quorvane::PolledDevice;
using quorvane::ReplyDecoder;
namespace sim = quorvane::sim;

namespace {

// The reply with one byte before its checksum or CRC flipped, so its check fails.
QByteArray damaged(QByteArray frame)
{
    // The third byte from the end is the last data byte in both protocols: a meter frame closes
    // with checksum and end byte, a module reply with two CRC bytes. The check bytes stay those of
    // the undamaged data.
    frame[frame.size() - 3] = char(frame[frame.size() - 3] ^ 0x01);
    return frame;
}

// A DL/T 645 reply whose checksum is right but whose end byte is not 16h.
QByteArray wrongEnd(QByteArray frame)
{
    // The end byte lies outside the checksum, so the sum still matches and only the framing is
    // wrong.
    frame[frame.size() - 1] = char(0x17);
    return frame;
}

const PolledDevice S = PolledDevice::SmartMeter;
const PolledDevice D = PolledDevice::DigitalMeter;
const PolledDevice T = PolledDevice::TemperatureModule;

} // namespace

// The frames the decoder refuses (damaged) or that answer with an error, each reported once by
// the device whose turn it took, beside the readings it decodes as before.
class RefusedFramesTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReportRefusedFramesByDevice_data();
    void shouldReportRefusedFramesByDevice();
};

void RefusedFramesTest::shouldReportRefusedFramesByDevice_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("readLength");
    QTest::addColumn<QList<PolledDevice>>("bad");
    QTest::addColumn<QList<PolledDevice>>("errors");
    QTest::addColumn<int>("temperatures");

    QTest::newRow("good pair and module") << meterPair(1, 2) + temperatureReply(250) << 50
                                          << QList<PolledDevice>{} << QList<PolledDevice>{} << 1;
    QTest::newRow("damaged smart meter") << damaged(smartReply(1)) + digitalReply(2) << 50
                                         << QList<PolledDevice>{S} << QList<PolledDevice>{} << 0;
    QTest::newRow("damaged digital meter") << smartReply(1) + damaged(digitalReply(2)) << 50
                                           << QList<PolledDevice>{D} << QList<PolledDevice>{} << 0;
    // Two meter replies do not fit into 25 bytes, so the digital reply is spread over two reads.
    // It can be judged only once its end has come, and must not be reported for each read.
    QTest::newRow("damaged digital meter cut into short reads")
        << smartReply(1, 2) + damaged(digitalReply(2, 2)) << 25 << QList<PolledDevice>{D}
        << QList<PolledDevice>{} << 0;
    QTest::newRow("wrong end byte") << wrongEnd(smartReply(1)) << 50 << QList<PolledDevice>{S}
                                    << QList<PolledDevice>{} << 0;
    QTest::newRow("damaged module reply")
        << damaged(temperatureReply(250)) << 50 << QList<PolledDevice>{T} << QList<PolledDevice>{} << 0;
    // Both frames arrive in one read, so the decoder must go on searching behind the refused one.
    QTest::newRow("damaged module then good one")
        << damaged(temperatureReply(250)) + temperatureReply(251) << 50 << QList<PolledDevice>{T}
        << QList<PolledDevice>{} << 1;
    QTest::newRow("smart meter error reply") << sim::encodeMeterErrorReply(kSmartAddress) + digitalReply(2)
                                             << 50 << QList<PolledDevice>{} << QList<PolledDevice>{S} << 0;
    QTest::newRow("digital meter error reply") << smartReply(1) + sim::encodeMeterErrorReply(kDigitalAddress)
                                               << 50 << QList<PolledDevice>{} << QList<PolledDevice>{D} << 0;
    // The exception has a correct CRC, so it counts as an answer of the module and not as a
    // damaged frame.
    QTest::newRow("module exception")
        << sim::encodeModbusException(sim::kModbusReadHoldingRegisters, sim::kModbusIllegalDataAddress) << 50
        << QList<PolledDevice>{} << QList<PolledDevice>{T} << 0;
    // None of these ten bytes is 68h or 03h, so no frame can start in them and no device is
    // blamed.
    QTest::newRow("noise is no frame") << hex("00112233445566778899") + temperatureReply(250) << 50
                                       << QList<PolledDevice>{} << QList<PolledDevice>{} << 1;
}

void RefusedFramesTest::shouldReportRefusedFramesByDevice()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, readLength);
    QFETCH(QList<PolledDevice>, bad);
    QFETCH(QList<PolledDevice>, errors);
    QFETCH(int, temperatures);

    ReplyDecoder decoder;
    QList<PolledDevice> gotBad;
    QList<PolledDevice> gotErrors;
    int gotTemperatures = 0;
    for (const QByteArray &read : cutIntoReads(stream, readLength)) {
        const DecodedReplies out = decoder.feed(read);
        gotBad += out.badFrames;
        gotErrors += out.errorReplies;
        gotTemperatures += out.temperature ? 1 : 0;
    }
    QCOMPARE(gotBad, bad);
    QCOMPARE(gotErrors, errors);
    QCOMPARE(gotTemperatures, temperatures);
}

QTEST_APPLESS_MAIN(RefusedFramesTest)
#include "tst_refusedframes.moc"
