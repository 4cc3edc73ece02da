#pragma once

#include <QString>

#include <exception>
#include <optional>

// The message of a failure that wraps `cause` behind `prefix` ("Failed to fetch orders: "): the
// cause's text form after the prefix, without the cause's own "Exception: " (the wrapper's text
// form has one already), and the prefix left out when the cause already says it.
QString wrappedMessage(const QString& prefix, const std::exception_ptr& cause);

// Throws `wrapper` with `cause` nested in it (std::throw_with_nested), so that whoever words the
// failure can still tell what it was.
template <typename Wrapper>
[[noreturn]] void throwWrapping(Wrapper wrapper, const std::exception_ptr& cause)
{
    try {
        std::rethrow_exception(cause);
    } catch (...) {
        std::throw_with_nested(std::move(wrapper));
    }
}

// The text form of a transport failure (an HttpError: no connection, a time-out, an error status),
// also when it is nested in a failure that wraps it; nullopt for any other failure.
std::optional<QString> transportFailureText(const std::exception_ptr& failure);
