/*
 * Maps a transport outcome to the Failure text the user sees; the three timeouts share one text.
 */
#include "data/data_sources/remote/data_source.h"

Failure DataSourceExtension::getFailure(DataSource source)
{
    // The texts are shown as they have always read, typos included.
    switch (source) {
    case DataSource::forbidden:
        return { QStringLiteral("forbidden request. try again later") };
    case DataSource::unauthorised:
        return { QStringLiteral("user unauthorized, try again later") };
    case DataSource::notFound:
        return { QStringLiteral("url not found, try again later") };
    case DataSource::connectTimeout:
    case DataSource::sendTimeout:
    case DataSource::receiveTimeout:
        return { QStringLiteral("time out, try again late") };
    case DataSource::noInternetConnection:
        return { QStringLiteral("Please check your internet connection") };
    // These leave the switch for the general text below, which also answers a value outside the
    // enumerators. With no default label, compilers can warn when a new outcome is not handled.
    case DataSource::cancel:
    case DataSource::connectionError:
    case DataSource::defaultError:
        break;
    }
    return { QStringLiteral("some thing went wrong, try again later") };
}
