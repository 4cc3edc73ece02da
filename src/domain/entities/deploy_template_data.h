#pragma once

#include <QList>
#include <QString>

#include <boost/json.hpp>

#include <optional>
#include <utility>

// Text keys to text values, in the order the service sent them.
using TextPairs = QList<std::pair<QString, QString>>;

// One of the user's deploy templates.
struct DeployTemplateData {
    QString name;
    QString image;
    TextPairs ports; // container port to protocol
    TextPairs env;
    QString command;

    // From one entry of "user_templates"; nullopt when "template", its "ports" or "env" is
    // present and not an object, or "name" is present and not a text.
    static std::optional<DeployTemplateData> fromUserTemplate(const boost::json::object& entry);
};

// The result of one on-demand order attempt.
enum class MassRentStatus {
    success, // the service answered "completed"
    pending, // it answered "unverified": the order awaits verification and counts as rented
    failure, // refused or not sent
    // The request may have reached the service but no answer came (a time-out after sending, a
    // connection lost): the order may exist, so it is neither rented nor failed.
    unknown,
};

struct MassRentOutcome {
    MassRentStatus status = MassRentStatus::failure;
    std::optional<QString> message; // the user text of a failure

    static const MassRentOutcome& success();
    static const MassRentOutcome& pending();
    static MassRentOutcome failure(QString message);
    static MassRentOutcome unknown(QString message);
};
