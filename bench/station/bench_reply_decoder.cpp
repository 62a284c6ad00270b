// ReplyDecoder::feed on the reads the station makes in automatic mode and on reads of noise.
// Figures only, for context (the line brings three frames every polling cycle of two seconds);
// nothing here passes or fails.
//
//   bench_reply_decoder [--runs N] [--smoke] [benchmark options]
//
// Google Benchmark's own table goes to standard error; the figure lines (the median of N
// repetitions) to standard output.
#include "BenchOptions.h"
#include "DeviceFrames.h"
#include "Figures.h"
#include "ReplyDecoder.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QRandomGenerator>

#include <iostream>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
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

// The figure each benchmark gives: frames decoded a second where there are frames, megabytes
// of noise a second where there are none.
enum class Figure
{
    Frames,
    Bytes,
};

void feedReads(benchmark::State &state, const QList<QByteArray> &reads, Figure figure, const char *label)
{
    qint64 bytes = 0;
    for (const QByteArray &read : reads)
        bytes += read.size();
    qint64 frames = 0;
    for (auto _ : state) {
        ReplyDecoder decoder;
        for (const QByteArray &read : reads) {
            const DecodedReplies out = decoder.feed(read);
            // A meter reading comes as the pair of both meters' frames.
            frames += 2 * out.smartMeter.has_value() + out.temperature.has_value();
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["frames/pass"] = double(frames) / double(state.iterations());
    if (figure == Figure::Frames)
        state.counters["figure"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    else
        state.counters["figure"] =
            benchmark::Counter(double(state.iterations() * bytes) / 1e6, benchmark::Counter::kIsRate);
    state.SetLabel(label);
}

void BM_FeedAutomaticCycle(benchmark::State &state)
{
    static const char *const labels[] = {"automatic-mode reads, no preamble",
                                         "automatic-mode reads, 4 FE bytes before each meter frame",
                                         "automatic-mode reads, 12 FE bytes before each meter frame"};
    const int preamble = int(state.range(0));
    feedReads(state, automaticReads(500, preamble), Figure::Frames,
              labels[preamble == 0   ? 0
                     : preamble == 4 ? 1
                                     : 2]);
}
BENCHMARK(BM_FeedAutomaticCycle)->ArgName("preamble")->Arg(0)->Arg(4)->Arg(12);

void BM_FeedFramesByteByByte(benchmark::State &state)
{
    QList<QByteArray> reads;
    for (const QByteArray &read : automaticReads(100, 4)) {
        for (const char byte : read)
            reads.append(QByteArray(1, byte));
    }
    feedReads(state, reads, Figure::Frames, "automatic-mode frames, one byte a read");
}
BENCHMARK(BM_FeedFramesByteByByte);

void BM_FeedRandomNoise(benchmark::State &state)
{
    feedReads(state, noiseReads(1000, int(state.range(0)), QByteArray()), Figure::Bytes,
              state.range(0) == 50 ? "random noise, 50-byte reads" : "random noise, 512-byte reads");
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
    static const char *const labels[] = {"noise of 68h bytes, 50-byte reads",
                                         "noise of DL/T 645 read-reply headers, 50-byte reads",
                                         "noise of Modbus reply headers, 50-byte reads"};
    feedReads(state, noiseReads(1000, 50, patterns[state.range(0)]), Figure::Bytes, labels[state.range(0)]);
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

// The console table on standard error; of every benchmark with a figure, the median of its
// repetitions (or its one run) kept for the figure lines.
class FigureReporter : public benchmark::ConsoleReporter
{
public:
    struct Kept
    {
        QString measure;
        QString unit;
        double value;
    };

    explicit FigureReporter(bool repeated)
        : m_repeated(repeated)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto figure = run.counters.find("figure");
            if (figure == run.counters.end() || run.error_occurred)
                continue;
            if (m_repeated ? run.aggregate_name != "median" : run.run_type != Run::RT_Iteration)
                continue;
            const bool frames = QString::fromStdString(run.report_label).startsWith(u"automatic"_s);
            m_kept.push_back({QString::fromStdString(run.report_label), frames ? u"frames/s"_s : u"MB/s"_s,
                              figure->second.value});
        }
    }

    const std::vector<Kept> &kept() const { return m_kept; }

private:
    bool m_repeated;
    std::vector<Kept> m_kept;
};

} // namespace

int main(int argc, char *argv[])
{
    bench::RunOptions options;
    if (!bench::takeRunOptions(argc, argv, &options))
        return 2;
    std::vector<std::string> arguments(argv, argv + argc);
    if (options.smoke)
        arguments.push_back("--benchmark_min_time=0.01");
    if (options.runs > 1) {
        arguments.push_back("--benchmark_repetitions=" + std::to_string(options.runs));
        arguments.push_back("--benchmark_report_aggregates_only=true");
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int count = int(arguments.size());

    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data()))
        return 2;
    FigureReporter reporter(options.runs > 1);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const FigureReporter::Kept &figure : reporter.kept())
        bench::printFigure(u"decoder"_s, figure.measure, figure.value, figure.unit, std::nullopt, u"-"_s);
    return 0;
}
