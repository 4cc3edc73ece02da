// The bytes a later launch sends to the running instance, arriving in pieces: the first byte sets
// the piece size, and the framing is read after each piece as the receiver does.
#include "fuzz_support.h"

#include "platform/link_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = (std::size_t(data[0]) + 1) * 32;
    const QByteArray sent = fuzz::bytes(data + 1, size - 1);
    QByteArray received;
    for (qsizetype at = 0; at < sent.size(); at += qsizetype(piece)) {
        received += sent.mid(at, qsizetype(piece));
        const LinkFrame frame = readLinkFrame(received);
        if (frame.kind != LinkFrame::Kind::Incomplete)
            break;
    }
    return 0;
}
