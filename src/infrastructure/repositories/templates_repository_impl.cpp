/*
 * Saves, deletes and lists the user's deploy templates, and reads the spot creation fees. Both
 * changes check the name first and then go through _write, which turns refusals and failures into
 * exceptions with a sentence to show. Both reads post the same request through postTemplatesList
 * and take different parts of its reply; when the request fails they give back nullopt or an empty
 * map instead of raising. Nothing is cached, so each read posts again.
 */
#include "infrastructure/repositories/templates_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/deploy_order_body.h"
#include "platform/write_outcome.h"

#include <QRegularExpression>

namespace bj = boost::json;

namespace {

const QString templatesListPath = QStringLiteral("/webapi/pubkeys?get_templates=true");

// The client is taken by value so that the coroutine holds its own share of it while the post is
// awaited.
QCoro::Task<std::optional<json::Value>> postTemplatesList(std::shared_ptr<DioClient> dio)
{
    const HttpResponse response = co_await dio->dio().post(webapi::url(templatesListPath), {});
    co_return response.data;
}

} // namespace

NameInUseException::NameInUseException()
    : TemplateException(QStringLiteral("A template with this name already exists."))
{
}

TemplatesRepositoryImpl::TemplatesRepositoryImpl(std::shared_ptr<DioClient> dio)
    : _dio(std::move(dio))
{
}

// Length and characters are checked on the trimmed name, so blanks at the ends neither count nor
// cause a refusal: "  web  " passes and comes back as "web", while a name of blanks alone fails as
// too short.
QString TemplatesRepositoryImpl::validateName(const QString& name)
{
    // The anchors tie the match to the whole name, so a single other character refuses it:
    // "my-web" fails for its hyphen, and letters outside a-z and A-Z fail too.
    static const QRegularExpression namePattern(QStringLiteral(R"(\A[a-zA-Z0-9 ]+\z)"));
    const QString trimmed = name.trimmed();
    if (trimmed.size() < 1 || trimmed.size() > 63)
        throw TemplateException(QStringLiteral("Name must be 1-63 characters."));
    if (!namePattern.match(trimmed).hasMatch())
        throw TemplateException(
            QStringLiteral("Name may only contain letters, numbers and spaces."));
    return trimmed;
}

// Never returns: each path throws. A missing code becomes an empty text, matches none of the cases
// and ends in the last sentence, as an unknown code does.
void TemplatesRepositoryImpl::_throwMapped(const std::optional<QString>& code)
{
    const QString c = code.value_or(QString());
    if (c == QStringLiteral("name_in_use"))
        throw NameInUseException();
    if (c == QStringLiteral("reached_limit"))
        throw TemplateException(
            QStringLiteral("You have reached the maximum number of templates."));
    if (c == QStringLiteral("invalid_template"))
        throw TemplateException(QStringLiteral("Invalid template data."));
    if (c == QStringLiteral("cant_save_template"))
        throw TemplateException(QStringLiteral("Failed to save template, server error."));
    if (c == QStringLiteral("incomplete_data"))
        throw TemplateException(QStringLiteral("Missing required information."));
    if (c == QStringLiteral("token_expired") || c == QStringLiteral("invalid_token")
        || c == QStringLiteral("parsing_error"))
        throw TemplateException(QStringLiteral("Your session has expired, please sign in."));
    throw TemplateException(QStringLiteral("Something went wrong, please try again."));
}

QCoro::Task<void> TemplatesRepositoryImpl::saveTemplate(
    QString name, bool overwrite, json::Object templateObject)
{
    const QString trimmed = validateName(name);
    // The trimmed name is what is sent, so a template saved as " web " reaches the service as
    // "web".
    json::Object body { { "name", json::fromQString(trimmed) },
        { "template", std::move(templateObject) }, { "overwrite", overwrite } };
    QString path = QStringLiteral("/webapi/save_template");
    QString fallback = QStringLiteral("Failed to save template, please try again.");
    QString lost = QStringLiteral(
        "The template may have been saved. Check My templates before saving it again.");
    co_await _write(std::move(path), std::move(body), std::move(fallback), std::move(lost));
}

QCoro::Task<void> TemplatesRepositoryImpl::removeTemplate(QString name)
{
    // Only the check is wanted here, so the trimmed result is dropped; a bad name throws before
    // anything is sent.
    validateName(name);
    QString path = QStringLiteral("/webapi/rm_template");
    QString fallback = QStringLiteral("Failed to delete template, please try again.");
    QString lost = QStringLiteral(
        "The template may have been deleted. Check My templates before trying again.");
    // The service finds the template by its exact name: a trimmed one would miss a name saved
    // with blanks at its ends.
    json::Object body { { "name", json::fromQString(name) } };
    co_await _write(std::move(path), std::move(body), std::move(fallback), std::move(lost));
}

QCoro::Task<void> TemplatesRepositoryImpl::_write(
    QString path, json::Object body, QString fallback, QString lost)
{
    // This copy keeps the client alive during the wait even if the repository is destroyed
    // meanwhile.
    auto dio = _dio;
    // The outer try also receives what the inner handler throws. A failed HTTP reply with "error"
    // "name_in_use" becomes NameInUseException inside and passes through the outer handlers
    // unchanged, while errors of other kinds end as the fallback sentence.
    try {
        std::optional<HttpResponse> response;
        try {
            response = co_await dio->dio().post(webapi::url(path), json::Value(std::move(body)));
        } catch (const HttpError& error) {
            // Asked before the reply is read: once the change may have taken place, a plain
            // refusal would invite the user to repeat it.
            if (mayHaveBeenCarriedOut(std::current_exception()))
                throw OutcomeUnknownException(lost);
            const json::Object* reply
                = error.response() ? webapi::replyObject(*error.response()) : nullptr;
            // An HTTP failure without a readable reply passes nullopt and so gets the general
            // sentence of _throwMapped, not the fallback.
            _throwMapped(reply ? webapi::errorText(reply) : std::nullopt);
        }
        const json::Object* reply = webapi::replyObject(*response);
        if (webapi::isOk(reply))
            co_return;
        _throwMapped(webapi::errorText(reply));
    } catch (const TemplateException&) {
        // A bare throw keeps the derived type, so a caller can still catch NameInUseException by
        // itself.
        throw;
    } catch (const OutcomeUnknownException&) {
        throw;
    } catch (...) {
        throw TemplateException(fallback);
    }
}

// Nullopt means the list could not be had, from a failed request or a reply without a
// "user_templates" array; an empty list means the array held no entry that could be read.
QCoro::Task<std::optional<QList<DeployTemplate>>> TemplatesRepositoryImpl::fetchUserTemplates()
{
    std::optional<json::Value> data;
    try {
        data = co_await postTemplatesList(_dio);
    } catch (...) {
        co_return std::nullopt;
    }
    // The reply and list pointers lead into data, which must stay unchanged until the loop is
    // done.
    const json::Object* reply = webapi::okObject(data);
    const json::Array* list = reply ? json::getArray(*reply, "user_templates") : nullptr;
    if (!list)
        co_return std::nullopt;
    QList<DeployTemplate> templates;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json::Value& entry = (*list)[i];
        if (!entry.is_object())
            continue;
        try {
            // The number passed is the entry's place in the reply, not in the result: if entry 1
            // is skipped, the templates carry "0" and "2".
            templates.append(
                DeployTemplate::fromUserTemplate(entry.get_object(), QString::number(i)));
        } catch (const TemplateTypeError&) {
            // An entry of the wrong shape is left out.
        }
    }
    co_return templates;
}

// An empty map stands both for a failed request and for a reply without spot fees, so callers
// cannot tell the two apart.
QCoro::Task<QMap<QString, double>> TemplatesRepositoryImpl::fetchSpotCreationFees()
{
    QMap<QString, double> fees;
    std::optional<json::Value> data;
    try {
        data = co_await postTemplatesList(_dio);
    } catch (...) {
        co_return fees;
    }
    const json::Object* reply = webapi::okObject(data);
    const json::Object* creation = reply ? json::getObject(*reply, "creation_fees") : nullptr;
    const json::Object* spot = creation ? json::getObject(*creation, "spot") : nullptr;
    if (!spot)
        co_return fees;
    for (const auto& entry : *spot) {
        // A fee may come as text or as a number: "0.5" and 0.5 both give 0.5. One that cannot be
        // read leaves its key out of the map instead of entering as zero.
        std::optional<double> fee;
        if (entry.value().is_string())
            fee = json::parseDecimalNumber(
                QStringView(json::toQString(entry.value().get_string())));
        else
            fee = json::number(entry.value());
        if (fee)
            fees.insert(json::toQString(entry.key()), *fee);
    }
    co_return fees;
}

json::Object TemplatesRepositoryImpl::buildTemplateObject(const DeployTemplate& deployTemplate)
{
    json::Object object { { "image", json::fromQString(deployTemplate.image) },
        { "dockerhub_auth", "" }, { "env", textObject(deployTemplate.env) },
        { "ports", textObject(deployTemplate.ports) } };
    // The "command" key is present only when there is a command, whereas "image", "env" and
    // "ports" are written in each case.
    if (!deployTemplate.command.isEmpty())
        object["command"] = json::fromQString(deployTemplate.command);
    return object;
}
