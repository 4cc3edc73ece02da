#pragma once

#include <QString>

// The sentence shown for a refused send; codes compared exactly, unknown ones give the generic
// "Could not send message.".
QString friendlySendMessageError(const QString& code);
