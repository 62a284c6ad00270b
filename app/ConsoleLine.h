#pragma once

#include <QString>

#include <cstdio>

namespace quorvane {

// Writes the text and a line end (unless it ends with one) to a standard stream and flushes it.
// False when the line did not get out: the reader closed its end of the pipe (EPIPE, SIGPIPE being
// ignored) or the stream is gone.
bool writeLine(FILE *stream, const QString &text);

} // namespace quorvane
