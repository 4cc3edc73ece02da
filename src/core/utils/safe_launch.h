#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

// The gate through which pages are opened in the user's browser: only http and https links with
// a host and without user information pass. A refusal is silent; the callers decide what to say.
// Both yield true when the link was handed to the browser.
QCoro::Task<bool> safeLaunchUrl(QString link);
QCoro::Task<bool> safeLaunchUri(QUrl uri);

// The rule alone, without opening anything.
bool isSafeLaunchUri(const QUrl& uri);
