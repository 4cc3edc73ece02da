#pragma once

#include <QList>

#include <boost/json.hpp>

// A list of server ids as the service sends it: numbers are truncated (14.9 -> 14), texts must be
// decimal integers, everything else is dropped. Distinct ids in the order of the list; a missing
// value (nullptr) or one that is not a list gives none.
QList<qint64> readServerIdList(const boost::json::value* value);
