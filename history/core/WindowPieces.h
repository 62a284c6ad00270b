#pragma once

#include <QTime>

#include <optional>
#include <utility>

namespace quorvane {

// The whole minutes of the time window [start, end]: from the first minute that starts at or after
// start to the last that ends at or before end; none when no minute fits.
std::optional<std::pair<QTime, QTime>> wholeMinutes(const QTime &start, const QTime &end);

// The whole hours among the whole minutes [first, last] (each hh:mm:00): from the first hour that
// starts at or after first to the last whose last minute is at or before last; none when no hour
// fits.
std::optional<std::pair<QTime, QTime>> wholeHours(const QTime &first, const QTime &last);

// The pieces of the time window of every day, in time order: the seconds before its first whole
// minute, the whole minutes before its first whole hour, its whole hours, the whole minutes after
// them, the seconds after its last whole minute. A piece that is empty has first > last.
struct WindowPieces
{
    std::pair<QTime, QTime> headSeconds, headMinutes, hours, tailMinutes, tailSeconds;
    bool hasHours = false;
};

WindowPieces piecesOf(const QTime &start, const QTime &end, const std::pair<QTime, QTime> &minutes);

inline bool isEmpty(const std::pair<QTime, QTime> &piece)
{
    return piece.first > piece.second;
}

} // namespace quorvane
