/*
 * Signs the demo account in, in one step or in two. The first route checks the posted fields and
 * hands out a session token or, while two-factor sign-in is active, a login token that stays
 * pending until the second route accepts a code for it. Outside identities join at the point where
 * the token is chosen, so they pass no password or captcha check but still meet the two-factor
 * step.
 */
#include "dev_service.h"

#include "bridge_routes.h"

#include <QDateTime>

namespace {

DevReply signInReply(DevService& service);

DevReply login(DevService& service, const DevRequest& request)
{
    const auto email = request.field("email");
    const auto password = request.field("pass");
    const auto captcha = request.field("rtoken");
    if (!email || !password || !captcha)
        return DevReply::error("incomplete_data");
    // Only the dev captcha page's token passes, as only a solved captcha would.
    if (*captcha != devRecaptchaToken)
        return DevReply::error("recaptcha_invalid");
    const DemoAccount& account = service.account();
    // Spaces around the email and its letter case don't matter, while the password must match
    // exactly.
    if (email->trimmed().compare(account.email, Qt::CaseInsensitive) != 0
        || *password != account.password)
        return DevReply::error("invalid_credentials");
    return signInReply(service);
}

DevReply signInReply(DevService& service)
{
    if (service.twoFactor()->isActive())
        return DevReply::json(json::Object { { "status", "ok" },
            { "token", json::fromQString(service.startLogin()) }, { "mfa_required", true } });
    return DevReply::json(json::Object {
        { "status", "ok" }, { "token", json::fromQString(service.startSession()) } });
}

DevReply submitTwoFactor(DevService& service, const DevRequest& request)
{
    const auto loginToken = request.field("login_token");
    const auto code = request.field("activation_code");
    if (!loginToken || !code)
        return DevReply::error("incomplete_data");
    if (!service.isPendingLogin(*loginToken))
        return DevReply::error("invalid_token");
    // A wrong code leaves the login token pending, so the client can try again with the same one.
    if (!service.twoFactor()->accepts(*code, QDateTime::currentSecsSinceEpoch()))
        return DevReply::error("invalid-authenticator");
    // The client's login token itself becomes the session token, which is why the reply carries no
    // new one.
    service.completeLogin(*loginToken);
    return DevReply::json(json::Object { { "status", "ok" } });
}

} // namespace

void addAuthRoutes(DevService& service)
{
    DevService* s = &service;
    service.route("POST", QStringLiteral("/webapi/login"),
        [s](const DevRequest& request) { return login(*s, request); });
    service.route("POST", QStringLiteral("/webapi/submit_login_2fa"),
        [s](const DevRequest& request) { return submitTwoFactor(*s, request); });
}

QByteArray outsideIdentityLogin(DevService& service, const QString&)
{
    return signInReply(service).body;
}
