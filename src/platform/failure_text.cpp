#include "platform/failure_text.h"

#include "platform/http_client.h"
#include "platform/logging.h"

QString wrappedMessage(const QString& prefix, const std::exception_ptr& cause)
{
    static const QString plain = QStringLiteral("Exception: ");
    QString text = describeException(cause);
    if (text.startsWith(plain))
        text.remove(0, plain.size());
    QString stem = prefix;
    while (stem.endsWith(u' ') || stem.endsWith(u':'))
        stem.chop(1);
    // "Failed to fetch prices" caught by the step that adds "Failed to fetch prices: ".
    if (text == stem || text.startsWith(prefix))
        return text;
    return prefix + text;
}

std::optional<QString> transportFailureText(const std::exception_ptr& failure)
{
    std::exception_ptr current = failure;
    // Wrappers nest at most a few deep; the bound only guards against a cycle.
    for (int depth = 0; current && depth < 8; ++depth) {
        try {
            std::rethrow_exception(current);
        } catch (const HttpError& error) {
            return QString::fromUtf8(error.what());
        } catch (const std::nested_exception& wrapper) {
            current = wrapper.nested_ptr();
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}
