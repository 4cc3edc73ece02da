// A link as a later launch forwards it over the local socket: one line of strict UTF-8, handed to
// the deep-link handler and its listeners.
#include "fuzz_support.h"

#include "core/deep_linking/deep_link_handler.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int listener = DeepLinkHandler::addListener([](const DeepLinkRoute& route) {
        [[maybe_unused]] const QString text = route.toString();
        [[maybe_unused]] const std::optional<QString> coin = route.param(QStringLiteral("coin"));
    });
    Q_UNUSED(listener);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString link = decoder(fuzz::bytes(data, size));
    if (decoder.hasError() || link.isEmpty())
        return 0;
    DeepLinkHandler::handleUri(link);
    return 0;
}
