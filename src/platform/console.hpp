// The console: one key at a page break.
#pragma once

namespace platform {

// Reads one key without echo and without waiting for Enter: from the
// controlling terminal when the process has one, otherwise from standard
// input. The terminal's mode is restored right after the key, and also when
// a signal interrupts or stops the program during the wait. Returns the
// character code, or -1 when input has ended.
int read_key();

}  // namespace platform
