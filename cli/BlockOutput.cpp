#include "cli/BlockOutput.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

char GBlock[BlockOutput::BlockSize];
// Bytes of GBlock that hold whole lines not yet written. The writer fills the block first
// and counts the bytes after, so the signal handler never sees a half-copied line.
std::atomic<std::size_t> GUsed{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);
TClock::time_point GFirstLine;

void WriteAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // a closed or broken output: the lines are lost, as with stdio
        }
        data += written;
        size -= std::size_t(written);
    }
}

} // namespace

void BlockOutput::Append(const char* data, std::size_t size)
{
    const std::size_t used = GUsed.load(std::memory_order_relaxed);
    if (used > 0 &&
        (used + size > BlockSize || TClock::now() - GFirstLine >= std::chrono::milliseconds(FlushAfterMs)))
        Flush();
    if (size > BlockSize) {
        WriteAll(data, size);
        return;
    }
    const std::size_t at = GUsed.load(std::memory_order_relaxed);
    if (at == 0)
        GFirstLine = TClock::now();
    std::memcpy(GBlock + at, data, size);
    GUsed.store(at + size, std::memory_order_release);
}

void BlockOutput::Flush()
{
    // The count goes to zero before the write: a handler that runs meanwhile writes nothing
    // twice.
    const std::size_t used = GUsed.exchange(0);
    if (used > 0)
        WriteAll(GBlock, used);
}
