#pragma once

#include <cstddef>

// Standard output in blocks: the log lines of a run gather in one block, which is written
// when the next line would not fit, when a line comes more than FlushAfterMs after the
// block's first one, and on Flush. Whoever writes to standard output or standard error by
// other means, or waits, flushes first. One thread appends; an interrupt handler may Flush
// before it ends the process.
namespace BlockOutput {

constexpr std::size_t BlockSize = 4096; // the pipe's atomic write size
constexpr int FlushAfterMs = 50;

void Append(const char* data, std::size_t size);
// Writes the lines gathered so far. Async-signal-safe.
void Flush();

} // namespace BlockOutput
