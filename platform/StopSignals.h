// SIGINT and SIGTERM for a front end's event loop: a logout or Ctrl+C ends
// the loop as Quit does, so that the shortcut is released and the clipboard
// handed on.
#pragma once

namespace lumeno::platform {

// Blocks SIGINT and SIGTERM and returns a descriptor that becomes readable
// when one arrives (non-blocking, closed on exec); -1 with errno set when
// that is not possible. Call it before any thread starts: threads inherit
// the blocked signals, so none of them is killed by one.
int openStopSignals();
// Takes every signal waiting on the descriptor; true when there was one.
bool takeStopSignals(int descriptor);

} // namespace lumeno::platform
