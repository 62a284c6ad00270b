// libFuzzer target: arbitrary bytes from a client of the status server, cut into reads as a socket
// gives them, into the request reader; every request it takes has its query read as /api/chart's.
// The reader never waits without room for another byte, refuses with a status of the 4xx or 5xx
// kind and a reason, and takes no more requests than the bytes could hold.
#include "ChartPoints.h"
#include "FuzzCheck.h"
#include "HttpRequestReader.h"

#include <QUrlQuery>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

// The shortest request a client can send: a one-letter method, "/ HTTP/1.0" and an empty line,
// LF alone ("X / HTTP/1.0\n\n").
constexpr qsizetype kShortestRequest = 14;

void checkRequest(const HttpRequest &request)
{
    check(!request.method.isEmpty() && !request.target.isEmpty());
    const Result<ChartRequest> chart = parseChartRequest(QUrlQuery(request.url()));
    if (!chart)
        return;
    check(chart->from.isValid() && chart->to.isValid() && chart->from <= chart->to);
    check(chart->from.daysTo(chart->to) <= kMaxChartDays);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the bound of a head: the station's own, or a small one, so that the
    // refusal of a head too long is reached as often as the rest.
    const qsizetype bound = data[0] < 128 ? HttpRequestReader::kMaxHeadBytes : 64 + 4 * (data[0] - 128);
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    HttpRequestReader reader(bound);
    qsizetype pos = 0;
    qsizetype requests = 0;
    unsigned cut = 0;
    for (;;) {
        check(reader.room() > 0); // waiting for bytes it has no room for would hold the connection
        if (pos >= bytes.size())
            break;
        cut = cut * 31 + quint8(bytes[pos]) + 7;
        const qsizetype length = std::min<qsizetype>({1 + cut % 97, reader.room(), bytes.size() - pos});
        HttpRequestReader::Outcome outcome = reader.feed(QByteArrayView(bytes).sliced(pos, length));
        pos += length;
        while (outcome == HttpRequestReader::Outcome::Complete) {
            checkRequest(reader.request());
            ++requests;
            reader.next();
            outcome = reader.feed({}); // the next request may already be held
        }
        if (outcome == HttpRequestReader::Outcome::Refused) {
            check(reader.refusedStatus() >= 400 && reader.refusedStatus() <= 599);
            check(!reader.refusedReason().isEmpty());
            check(reader.room() == 0 && !reader.holdsBytes());
            break;
        }
    }
    check(requests * kShortestRequest <= bytes.size());
    return 0;
}
