#pragma once

// JSON written with single quotes for double ones, to keep escaped quotes and raw strings out of
// the test files moc reads.

#include "platform/json.h"

#include <QByteArray>
#include <QStringList>

// The text with every single quote turned into a double one.
inline QByteArray js(const char* text) { return QByteArray(text).replace('\'', '"'); }
inline QByteArray js(QByteArray text) { return text.replace('\'', '"'); }

// The text parsed.
inline json::Value jsValue(const QByteArray& text) { return json::parse(js(text)); }
inline json::Object jsObject(const QByteArray& text) { return jsValue(text).as_object(); }

// The other way: double quotes turned into single ones, to compare with a text written as above.
inline QByteArray single(QByteArray json) { return json.replace('"', '\''); }

// An object's keys in their order.
inline QStringList keysOf(const json::Object& object)
{
    QStringList keys;
    for (const auto& entry : object)
        keys.append(json::toQString(entry.key()));
    return keys;
}
