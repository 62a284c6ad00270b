#include "WindowPieces.h"

namespace quorvane {

std::optional<std::pair<QTime, QTime>> wholeMinutes(const QTime &start, const QTime &end)
{
    const int first = (start.msecsSinceStartOfDay() / 1000 + 59) / 60;
    const int last = (end.msecsSinceStartOfDay() / 1000 + 1) / 60 - 1;
    if (first > last || last < 0 || first >= 24 * 60)
        return std::nullopt;
    return std::make_pair(QTime(first / 60, first % 60), QTime(last / 60, last % 60));
}

std::optional<std::pair<QTime, QTime>> wholeHours(const QTime &first, const QTime &last)
{
    const int from = (first.hour() * 60 + first.minute() + 59) / 60;
    const int to = (last.hour() * 60 + last.minute() + 1) / 60 - 1;
    if (from > to || to < 0 || from >= 24)
        return std::nullopt;
    return std::make_pair(QTime(from, 0), QTime(to, 0));
}

WindowPieces piecesOf(const QTime &start, const QTime &end, const std::pair<QTime, QTime> &minutes)
{
    WindowPieces p;
    const QTime none(23, 59, 59), nothing(0, 0, 0);
    auto empty = [&] { return std::make_pair(none, nothing); };
    p.headSeconds = start < minutes.first ? std::make_pair(start, minutes.first.addSecs(-1)) : empty();
    p.tailSeconds =
        minutes.second.addSecs(59) < end ? std::make_pair(minutes.second.addSecs(60), end) : empty();
    const auto hours = wholeHours(minutes.first, minutes.second);
    p.hasHours = hours.has_value();
    if (!hours) {
        p.headMinutes = minutes;
        p.hours = p.tailMinutes = empty();
        return p;
    }
    p.hours = *hours;
    p.headMinutes =
        minutes.first < hours->first ? std::make_pair(minutes.first, hours->first.addSecs(-60)) : empty();
    const int afterHours = hours->second.hour() * 60 + 60; // the first minute after the last whole hour
    const int lastMinute = minutes.second.hour() * 60 + minutes.second.minute();
    p.tailMinutes = lastMinute >= afterHours
                        ? std::make_pair(QTime(afterHours / 60, afterHours % 60), minutes.second)
                        : empty();
    return p;
}

} // namespace quorvane
