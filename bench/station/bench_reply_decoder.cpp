// ReplyDecoder::feed on the reads the station makes in automatic mode and on reads of noise.
// Figures only; nothing here passes or fails.
#include "DeviceFrames.h"
#include "ReplyDecoder.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QRandomGenerator>

using namespace quorvane;

namespace {

const QByteArray kSmart = QByteArray::fromHex("010000000000");
const QByteArray kDigital = QByteArray::fromHex("020000000000");

// What the station's reads hand over in automatic mode: each read takes at most 50 of the bytes
// waiting, the reply to the request before, and leaves the rest in front of the next reply.
QList<QByteArray> automaticReads(int cycles, int preamble)
{
    QByteArray waiting;
    QList<QByteArray> reads;
    const auto read = [&] {
        reads.append(waiting.left(50));
        waiting.remove(0, 50);
    };
    for (int i = 0; i < cycles; ++i) {
        waiting += sim::encodeTemperatureReply(qint16(200 + i % 100));
        read();
        waiting += sim::encodeMeterReadReply(kSmart, 1234567 + i, preamble) +
                   sim::encodeMeterReadReply(kDigital, 7654321 + i, preamble);
        read();
    }
    while (!waiting.isEmpty())
        read();
    return reads;
}

QList<QByteArray> noiseReads(int count, int length, const QByteArray &pattern)
{
    QRandomGenerator random(645);
    QList<QByteArray> reads;
    for (int r = 0; r < count; ++r) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] =
                pattern.isEmpty() ? char(random.bounded(256)) : pattern[(r * length + i) % pattern.size()];
        reads.append(bytes);
    }
    return reads;
}

void feedReads(benchmark::State &state, const QList<QByteArray> &reads)
{
    qint64 bytes = 0;
    for (const QByteArray &read : reads)
        bytes += read.size();
    qint64 readings = 0;
    for (auto _ : state) {
        ReplyDecoder decoder;
        for (const QByteArray &read : reads) {
            const DecodedReplies out = decoder.feed(read);
            readings += out.smartMeter.has_value() + out.temperature.has_value();
        }
        benchmark::DoNotOptimize(readings);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * qint64(reads.size()));
    state.counters["readings/pass"] = double(readings) / double(state.iterations());
}

void BM_FeedAutomaticCycle(benchmark::State &state)
{
    feedReads(state, automaticReads(500, int(state.range(0))));
}
BENCHMARK(BM_FeedAutomaticCycle)->ArgName("preamble")->Arg(0)->Arg(4)->Arg(12);

void BM_FeedFramesByteByByte(benchmark::State &state)
{
    QList<QByteArray> reads;
    for (const QByteArray &read : automaticReads(100, 4)) {
        for (const char byte : read)
            reads.append(QByteArray(1, byte));
    }
    feedReads(state, reads);
}
BENCHMARK(BM_FeedFramesByteByByte);

void BM_FeedRandomNoise(benchmark::State &state)
{
    feedReads(state, noiseReads(1000, int(state.range(0)), QByteArray()));
}
BENCHMARK(BM_FeedRandomNoise)->ArgName("read")->Arg(50)->Arg(512);

// Noise made of frame starts that each look like the beginning of a long frame.
void BM_FeedStartByteNoise(benchmark::State &state)
{
    static const QList<QByteArray> patterns{
        QByteArray::fromHex("68"),
        QByteArray::fromHex("68AAAAAAAAAAAA6881C8"),
        QByteArray::fromHex("030304"),
    };
    feedReads(state, noiseReads(1000, 50, patterns[state.range(0)]));
}
BENCHMARK(BM_FeedStartByteNoise)->ArgName("pattern")->DenseRange(0, 2);

void BM_FormatReadings(benchmark::State &state)
{
    qint64 value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatHundredthsAsTenths(value));
        benchmark::DoNotOptimize(formatTenths(value % 32768));
        value += 7919;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FormatReadings);

} // namespace

BENCHMARK_MAIN();
