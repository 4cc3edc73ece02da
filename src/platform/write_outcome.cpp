/*
 * Classifies a failed write by rethrowing its stored exception and catching it by type; a write
 * that may have been carried out becomes an OutcomeUnknownException, whose text can be read back
 * later.
 */
#include "platform/write_outcome.h"

#include "platform/http_client.h"

bool mayHaveBeenCarriedOut(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        // Both must hold: a failure that carries a response is an answered request, and a request
        // that never got out cannot have acted.
        return !failure.response() && failure.mayHaveReachedService();
    } catch (...) {
        return false;
    }
}

void rethrowWriteFailure(const std::exception_ptr& error, const QString& text)
{
    if (mayHaveBeenCarriedOut(error))
        throw OutcomeUnknownException(text);
    std::rethrow_exception(error);
}

std::optional<QString> lostWriteText(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const OutcomeUnknownException& lost) {
        return lost.text();
    } catch (...) {
        return std::nullopt;
    }
}
