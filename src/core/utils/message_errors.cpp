/*
 * Turns the error code of a refused message into a sentence for the user by looking it up in a
 * fixed table.
 */
#include "core/utils/message_errors.h"

#include <QHash>

QString friendlySendMessageError(const QString& code)
{
    // Built on the first call and kept until the program ends. Initialisation of a local static is
    // thread-safe, and later calls only read the table.
    static const QHash<QString, QString> texts = [] {
        // Four codes share this text, so a change of wording here reaches all of them; the entries
        // are copies of one implicitly shared QString.
        const QString rateLimited
            = QStringLiteral("Too many messages. Please wait a bit before sending again.");
        return QHash<QString, QString> {
            { QStringLiteral("rate_limit_hour"), rateLimited },
            { QStringLiteral("rate_limit_day"), rateLimited },
            { QStringLiteral("rate_limit_conversation"), rateLimited },
            { QStringLiteral("rate_limit_exceeded"), rateLimited },
            { QStringLiteral("missing_placeholder"),
                QStringLiteral("Please fill in all required fields.") },
            { QStringLiteral("invalid_placeholder"),
                QStringLiteral("One of the values has an invalid format.") },
            { QStringLiteral("placeholder_too_long"), QStringLiteral("A value is too long.") },
            { QStringLiteral("invalid_placeholders"),
                QStringLiteral("Message details are invalid.") },
            { QStringLiteral("messaging_window_expired"),
                QStringLiteral("Messaging for this order has expired.") },
            { QStringLiteral("template_not_allowed"),
                QStringLiteral("This message is not allowed for your role.") },
            { QStringLiteral("invalid_template"),
                QStringLiteral("This message template is unavailable.") },
            { QStringLiteral("order_not_found"), QStringLiteral("This order could not be found.") },
            { QStringLiteral("invalid_order_id"), QStringLiteral("This order is invalid.") },
            { QStringLiteral("auth_required"),
                QStringLiteral("Your session expired. Please sign in again.") },
            { QStringLiteral("database_error"),
                QStringLiteral("Something went wrong. Please try again.") },
        };
    }();
    // value() returns the fallback without adding an entry, so a code missing from the table still
    // gives the user a sentence. A new code needs a row above only if it deserves its own wording.
    return texts.value(code, QStringLiteral("Could not send message."));
}
