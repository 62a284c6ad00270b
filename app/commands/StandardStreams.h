#pragma once

namespace quorvane {

// Standard input, output and error closed by whoever started the station are pointed at
// /dev/null, so that no port or file opened later gets their numbers and the printed lines.
void keepStandardStreamsOpen();

} // namespace quorvane
