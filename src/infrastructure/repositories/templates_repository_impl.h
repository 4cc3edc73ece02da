#pragma once

#include "domain/entities/deploy_template.h"
#include "platform/app_exception.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class DioClient;

// A refused or failed template write, in words for the user.
class TemplateException : public AppException {
public:
    using AppException::AppException;
};

// The account already has a template of that name.
class NameInUseException : public TemplateException {
public:
    NameInUseException();
};

// The account's deploy templates: the list with the spot creation fees it carries, save and
// remove.
class TemplatesRepositoryImpl {
public:
    explicit TemplatesRepositoryImpl(std::shared_ptr<DioClient> dio);

    // The trimmed name; throws TemplateException when it breaks the name rule.
    static QString validateName(const QString& name);
    // The exception of an "error" code of either write (none gives the general one).
    [[noreturn]] static void _throwMapped(const std::optional<QString>& code);

    // Saves under the trimmed name. For both writes a reply lost after the request went out
    // raises OutcomeUnknownException.
    QCoro::Task<void> saveTemplate(QString name, bool overwrite, json::Object templateObject);
    // Removes the template of exactly this name (as the list gave it), once it passes the rule.
    QCoro::Task<void> removeTemplate(QString name);

    // The account's templates in the service's order; entries that are no object or have a part
    // of the wrong kind are skipped. None when the list could not be read.
    QCoro::Task<std::optional<QList<DeployTemplate>>> fetchUserTemplates();
    // "creation_fees"."spot" per coin key; empty on any failure.
    QCoro::Task<QMap<QString, double>> fetchSpotCreationFees();

    // What a save sends as "template".
    static json::Object buildTemplateObject(const DeployTemplate& deployTemplate);

private:
    QCoro::Task<void> _write(QString path, json::Object body, QString fallback, QString lost);

    std::shared_ptr<DioClient> _dio;
};
