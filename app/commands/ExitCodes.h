#pragma once

namespace quorvane {

// The station's exit codes besides 0: arguments (or a store text, a password file) that cannot
// be used, and a start or a write that failed.
constexpr int kExitBadArguments = 2;
constexpr int kExitFailure = 1;

} // namespace quorvane
