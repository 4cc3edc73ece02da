#pragma once

#include "platform/app_exception.h"

#include <exception>
#include <optional>

// A write whose reply was lost once the request had gone out: the service may have acted on it,
// and sending it again could act twice. Carries the sentence the page shows; the page re-reads
// what it shows before the user can press again.
class OutcomeUnknownException : public AppException {
public:
    using AppException::AppException;
};

// Whether a failed write may have been carried out: no reply came, and the request was under way
// when the connection closed or a send or receive time-out struck.
bool mayHaveBeenCarriedOut(const std::exception_ptr& error);

// Rethrows `error`, or OutcomeUnknownException(`text`) when it may have been carried out.
[[noreturn]] void rethrowWriteFailure(const std::exception_ptr& error, const QString& text);

// The sentence of a write whose reply was lost; nothing for any other failure, or for none.
std::optional<QString> lostWriteText(const std::exception_ptr& error);
