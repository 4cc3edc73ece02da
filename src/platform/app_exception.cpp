/*
 * Keeps the text a second time as a std::string, so that what() can return a pointer that stays
 * valid as long as the exception.
 */
#include "platform/app_exception.h"

// _what is built from the member, since the parameter has been moved from by then.
AppException::AppException(QString text)
    : _text(std::move(text))
    , _what(_text.toStdString())
{
}
