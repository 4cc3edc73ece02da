/*
 * Turns a caught exception into a Failure to show. ErrorHandler::handle rethrows the pointer to
 * learn its type, _handleError sorts an HttpError by kind, and _handleBadResponse goes on by
 * status code. Most outcomes end in a fixed text from DataSourceExtension; other bad responses
 * show the text found in the reply body.
 */
#include "data/data_sources/remote/error_handler.h"

#include "data/data_sources/remote/data_source.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/service_text.h"

namespace {

Failure failureFor(DataSource source) { return DataSourceExtension::getFailure(source); }

using json::textForm;

// Builds the message from the field values of a JSON object, leaving the field names out.
// {"email": ["x", "y"]} gives "x" and "y" on two lines. A body that is neither text nor an object
// gives an empty message.
QString _extractErrorMessage(const HttpResponse& response)
{
    if (!response.data) {
        // A body that is not JSON is text, cut as service texts are.
        return json::cappedText(QByteArrayView(response.rawBody));
    }
    const json::Value& body = *response.data;
    if (body.is_string())
        return json::toQString(body.get_string());
    if (!body.is_object())
        return {};
    QString message;
    for (const auto& entry : body.get_object()) {
        const json::Value& value = entry.value();
        if (value.is_array()) {
            QStringList items;
            for (const json::Value& item : value.get_array())
                items.append(textForm(item));
            message += items.join(QLatin1Char('\n'));
        } else {
            message += textForm(value);
        }
    }
    return message;
}

// Serves certificate errors and unknown kinds; a response with status -6 is reported as a missing
// connection.
Failure _handleDefaultError(const HttpError& error)
{
    if (error.response() && error.response()->statusCode == -6)
        return failureFor(DataSource::noInternetConnection);
    return failureFor(DataSource::defaultError);
}

Failure _handleBadResponse(const HttpError& error)
{
    try {
        // Without a response the status is 0, which matches no case and ends in an empty text.
        const int status = error.response() ? error.response()->statusCode : 0;
        switch (status) {
        case 401:
            return failureFor(DataSource::unauthorised);
        case 403:
            return failureFor(DataSource::forbidden);
        case 404:
            return failureFor(DataSource::notFound);
        default:
            break;
        }
        if (!error.response())
            return { QString() };
        return { _extractErrorMessage(*error.response()) };
    } catch (...) {
        // A failure while the body is read ends in the general text instead of leaving the error
        // path.
        return failureFor(DataSource::defaultError);
    }
}

Failure _handleError(const HttpError& error)
{
    switch (error.kind()) {
    case HttpError::Kind::connectTimeout:
        return failureFor(DataSource::connectTimeout);
    case HttpError::Kind::sendTimeout:
        return failureFor(DataSource::sendTimeout);
    case HttpError::Kind::receiveTimeout:
        return failureFor(DataSource::receiveTimeout);
    case HttpError::Kind::badCertificate:
        return _handleDefaultError(error);
    case HttpError::Kind::badResponse:
        return _handleBadResponse(error);
    case HttpError::Kind::cancel:
        return failureFor(DataSource::cancel);
    case HttpError::Kind::connectionError:
        return failureFor(DataSource::connectionError);
    case HttpError::Kind::unknown:
        break;
    }
    return _handleDefaultError(error);
}

} // namespace

ErrorHandler ErrorHandler::handle(std::exception_ptr error) noexcept
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        // An exception thrown inside a catch block is not caught by the catch (...) beside it, and
        // leaving a noexcept function ends the program, hence the inner try. A null pointer skips
        // the rethrow and gets the general text.
        try {
            return ErrorHandler { _handleError(httpError) };
        } catch (...) {
        }
    } catch (...) {
    }
    return ErrorHandler { failureFor(DataSource::defaultError) };
}
