#pragma once

#include "domain/entities/deploy_template_data.h"
#include "platform/app_exception.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <utility>

// One byte from a cryptographically secure source.
using SecureByteSource = std::function<quint8()>;

// The operating system's secure source (QRandomGenerator::system()).
SecureByteSource systemByteSource();

// 16 secure bytes as 32 lower-case hex digits.
QString newIdempotencyKey(const SecureByteSource& bytes = systemByteSource());

// An account template entry with a part of the wrong kind.
class TemplateTypeError : public AppException {
public:
    using AppException::AppException;
};

// What quick deploy starts on a rented server, and what its card shows.
struct DeployTemplate {
    QString id;
    QString name;
    QString subtitle;
    QString description;
    QString icon; // icon name of the bundled set
    quint32 color = 0; // ARGB
    QString image;
    TextPairs ports; // port number as text to protocol, in sending order
    TextPairs env;
    QString command; // "" for none
    QStringList tags;
    int minVramGb = 0;
    bool isCustom = false;
    // The name exactly as the account's list gave it, when it gave a text; none for built-ins.
    // Deleting sends this one, never the shown name.
    std::optional<QString> accountName;

    // The message of the first broken rule, or none when the template may be sent.
    std::optional<QString> validate() const;

    // The environment with every deploy-secret key filled with a fresh password, and the
    // generated passwords alone (key to password), both in the environment's order.
    static std::pair<TextPairs, TextPairs> resolveDeploySecrets(
        const TextPairs& env, const SecureByteSource& bytes = systemByteSource());

    // One entry of the account's list; `position` is its index written in decimal. Throws
    // TemplateTypeError when a part has the wrong kind.
    static DeployTemplate fromUserTemplate(
        const boost::json::object& entry, const QString& position);

    // The application's own catalogue, in the order shown.
    static const QList<DeployTemplate>& builtIns();
};

// 18 characters of A-Z, a-z, 0-9; bytes of 248 and above are discarded.
QString generateDeployPassword(const SecureByteSource& bytes = systemByteSource());
