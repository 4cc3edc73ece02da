/*
 * Runs two-factor sign-in settings: status, a two-step enable and a disable, with the time-based
 * codes computed here as well. A request passes the token check in guarded, then its handler reads
 * the JSON body and works on one shared TwoFactorState. Enabling needs two calls in order: an
 * empty activation code creates a pending secret and returns its link, and a valid code made from
 * that secret moves it into DevTwoFactor. From then on, accepts checks codes against the stored
 * secret through totp::verify.
 */
#include "settings_routes.h"

#include "dev_service.h"

#include "platform/json.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cstring>

#include <memory>

namespace {

// A character's position is its five-bit value, and both encoding and decoding rely on that order.
constexpr const char* base32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr qint64 stepSeconds = 30;

struct TwoFactorState {
    std::shared_ptr<DevTwoFactor> account;
    // Handed out by the first enable step, confirmed by the second.
    QString pendingSecret;
};

QHttpServerResponse jsonReply(const json::Value& body,
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok)
{
    return QHttpServerResponse(
        QByteArrayLiteral("application/json"), json::serialize(body), status);
}

// Anything but a JSON object counts as an empty one, so the handlers report missing fields and
// need no parse error of their own.
json::Object requestBody(const QHttpServerRequest& request)
{
    if (auto parsed = json::tryParse(request.body()); parsed && parsed->is_object())
        return parsed->get_object();
    return {};
}

// A non-empty header wins even if its token is invalid; the body is read only without one.
QString requestToken(const QHttpServerRequest& request, const json::Object& body)
{
    const QByteArray header = request.value(QByteArrayLiteral("auth"));
    if (!header.isEmpty())
        return QString::fromUtf8(header);
    return json::getString(body, "token").value_or(QString());
}

QString newSecret()
{
    // 20 bytes are 160 bits, which make exactly 32 base32 characters with no bits left over.
    QByteArray key(20, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    return totp::base32Encode(key);
}

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

// Accepts ASCII digits only; digits of other scripts are refused.
bool isSixDigits(const QString& code)
{
    if (code.size() != 6)
        return false;
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

json::Value error(const char* code) { return json::Object { { "error", code } }; }
json::Value ok() { return json::Object { { "status", "ok" } }; }

json::Value enable(TwoFactorState& state, const json::Object& body)
{
    const auto code = json::getString(body, "activation_code");
    if (!code)
        return error("incomplete_data");
    if (code->isEmpty()) {
        if (state.account->isActive())
            return ok();
        // Asking again replaces the secret, so codes from an earlier link stop working.
        state.pendingSecret = newSecret();
        // The algorithm, digits and period given here must agree with totp::code and stepSeconds,
        // or an authenticator app would show codes that verify rejects.
        const QString link = QStringLiteral("otpauth://totp/Mexal:demo%40mexal.example?secret=")
            + state.pendingSecret
            + QStringLiteral("&issuer=Mexal&algorithm=SHA1&digits=6&period=30");
        return json::Object { { "status", "setup-ready" }, { "new_2fa", json::fromQString(link) } };
    }
    if (state.account->isActive())
        return error("already_enabled");
    if (!isSixDigits(*code))
        return error("invalid_code_format");
    if (state.pendingSecret.isEmpty())
        return error("no_secret_key");
    // A wrong code leaves the pending secret in place, so the user can try again with the same
    // link.
    if (!totp::verify(state.pendingSecret, *code, now()))
        return error("not_valid");
    state.account->enable(std::exchange(state.pendingSecret, QString()));
    return ok();
}

json::Value disable(TwoFactorState& state, const json::Object& body)
{
    const auto code = json::getString(body, "activation_code");
    if (!code)
        return error("incomplete_data");
    if (!state.account->isActive())
        return error("2fa_is_not_active");
    if (!isSixDigits(*code))
        return error("invalid_code_format");
    if (!state.account->accepts(*code, now()))
        return error("invalid_2fa");
    state.account->disable();
    return ok();
}

} // namespace

namespace totp {

// Collects five bits per character and emits a byte whenever eight are there: "MY" holds 12 and
// 24, ten bits, which give the byte 0x66 and two bits to drop. An unknown character empties the
// whole result, which verify takes as a failure.
QByteArray base32Decode(const QString& text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('=') || c.isSpace())
            continue;
        const char upper = c.toUpper().toLatin1();
        // toLatin1 gives 0 for a character outside Latin-1, and strchr would find that 0 at the
        // alphabet's terminator, hence the test before the search.
        const char* found = upper ? std::strchr(base32Alphabet, upper) : nullptr;
        if (!found)
            return {};
        buffer = (buffer << 5) | quint32(found - base32Alphabet);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

QString base32Encode(const QByteArray& bytes)
{
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.append(QLatin1Char(base32Alphabet[(buffer >> bits) & 0x1F]));
        }
    }
    // The last bits are filled up with zeros on the right: the byte 0x66 gives "M" and leaves 110,
    // which becomes 11000, or "Y". No "=" padding is added.
    if (bits > 0)
        out.append(QLatin1Char(base32Alphabet[(buffer << (5 - bits)) & 0x1F]));
    return out;
}

QString code(const QByteArray& key, qint64 unixSeconds)
{
    quint64 counter = quint64(unixSeconds / stepSeconds);
    QByteArray message(8, '\0');
    // Writes the counter with its highest byte first, as the standard requires; second 59 falls
    // into step 1.
    for (int i = 7; i >= 0; --i) {
        message[i] = char(counter & 0xFF);
        counter >>= 8;
    }
    // The message comes before the key, and both are byte arrays, so swapping them would compile
    // and give wrong codes.
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
    // The low four bits give 0 to 15, so the four bytes read from there end at index 18 at most,
    // within the 20 of SHA-1.
    const int offset = mac.at(mac.size() - 1) & 0x0F;
    const quint32 binary = (quint32(quint8(mac.at(offset)) & 0x7F) << 24)
        | (quint32(quint8(mac.at(offset + 1))) << 16) | (quint32(quint8(mac.at(offset + 2))) << 8)
        | quint32(quint8(mac.at(offset + 3)));
    // Padded with zeros to six places: 84000042 leaves 42 and gives "000042".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

bool verify(const QString& secret, const QString& candidate, qint64 unixSeconds)
{
    const QByteArray key = base32Decode(secret);
    if (key.isEmpty() || candidate.size() != 6)
        return false;
    // Allows for clocks one step apart: at second 65, which is step 2, codes of steps 2, 1 and 3
    // pass.
    for (const qint64 drift : { qint64(0), -stepSeconds, stepSeconds }) {
        if (code(key, unixSeconds + drift) == candidate)
            return true;
    }
    return false;
}

} // namespace totp

DevTwoFactor::DevTwoFactor(std::optional<QString> fixedCode)
    : _fixedCode(std::move(fixedCode))
{
}

// While a fixed code is set it alone decides, and the time is ignored; with neither a fixed code
// nor a secret, nothing is accepted.
bool DevTwoFactor::accepts(const QString& code, qint64 unixSeconds) const
{
    if (_fixedCode)
        return code == *_fixedCode;
    return !_secret.isEmpty() && totp::verify(_secret, code, unixSeconds);
}

void DevTwoFactor::enable(QString secret)
{
    // The fixed code has to go, as accepts would otherwise never look at the new secret.
    _fixedCode.reset();
    _secret = std::move(secret);
}

void DevTwoFactor::disable()
{
    _fixedCode.reset();
    _secret.clear();
}

void registerSettingsRoutes(QHttpServer& server,
    std::function<bool(const QString& token)> tokenValid, std::shared_ptr<DevTwoFactor> twoFactor)
{
    auto state = std::make_shared<TwoFactorState>();
    state->account = std::move(twoFactor);
    // The routes share this one callable instead of each holding a copy.
    auto valid = std::make_shared<std::function<bool(const QString&)>>(std::move(tokenValid));
    // Every route answers an invalid session the way the service ends one.
    const auto guarded = [valid](std::function<json::Value(const json::Object&)> handler) {
        return [valid, handler](const QHttpServerRequest& request) {
            const json::Object body = requestBody(request);
            if (!(*valid)(requestToken(request, body)))
                return jsonReply(
                    error("invalid_token"), QHttpServerResponse::StatusCode::Unauthorized);
            // Handler errors such as not_valid travel in the body with status 200; only an invalid
            // token gives 401.
            return jsonReply(handler(body));
        };
    };
    const auto post = QHttpServerRequest::Method::Post;

    server.route(QStringLiteral("/webapi/2fa/status"), post,
        guarded([state](const json::Object&) -> json::Value {
            return json::Object { { "status", "ok" },
                { "mfa_active", state->account->isActive() } };
        }));
    server.route(QStringLiteral("/webapi/enable_2fa"), post,
        guarded([state](const json::Object& body) { return enable(*state, body); }));
    server.route(QStringLiteral("/webapi/disable_2fa"), post,
        guarded([state](const json::Object& body) { return disable(*state, body); }));
}

void addSettingsRoutes(DevService& service)
{
    // The session check keeps this raw pointer, so the service must live as long as its routes can
    // be called.
    DevService* s = &service;
    registerSettingsRoutes(
        service.httpServer(), [s](const QString& token) { return s->isSession(token); },
        service.twoFactor());
}
