#pragma once

namespace vip::cli {

// The exit status of an interrupted run, as a shell gives one ended by Ctrl+C.
inline constexpr int kInterrupted = 130;

// From now on an interrupt (SIGINT, SIGTERM, SIGHUP) asks the run to stop
// once the row in progress is done; a second one ends the program at once.
void catchInterrupts();

// Whether an interrupt has come since catchInterrupts().
bool interruptCaught();

}  // namespace vip::cli
