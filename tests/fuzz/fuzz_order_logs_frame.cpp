// Live-log frames of one order as the socket delivers them (text frames, UTF-8), fed to the
// session's protocol. The first byte picks the container or the deployment log; the rest is up to
// four frames split at zero bytes, so the kept text and its cut are reached as well (more frames
// would only repeat the same work and slow the run).
#include "fuzz_support.h"

#include "infrastructure/services/order_logs_session.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool container = (data[0] & 1) != 0;
    OrderLogsMachine machine(5001, container);
    machine.connectionOpened();
    const QList<QByteArray> frames = fuzz::bytes(data + 1, size - 1).split('\0');
    for (const QByteArray& frame : frames.first(std::min<qsizetype>(frames.size(), 4))) {
        [[maybe_unused]] const std::optional<QString> text
            = machine.onFrame(QString::fromUtf8(frame));
        [[maybe_unused]] const std::optional<QString> sent = machine.tick();
    }
    return 0;
}
