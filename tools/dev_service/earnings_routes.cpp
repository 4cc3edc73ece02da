/*
 * Answers the earnings calls from fixed sample figures. One table of revenue rows per machine
 * feeds both the combined list and the list of a single machine, so the two agree. The session is
 * checked first in the data calls, while the two small HTML pages answer anyone. Nothing here
 * changes after start-up.
 */
#include "dev_service.h"

#include <QHash>

#include <memory>

namespace {

namespace bj = boost::json;

// The payment is a JSON value and not a double because one sample amount is sent as text, "48.30".
bj::object revenueRow(const char* currency, bj::value payment, double reward)
{
    return bj::object { { "currency", currency }, { "payment_amount", std::move(payment) },
        { "reward_amount", reward } };
}

// The sample machines' last 30 days; "rig-refuses" (31511) has none to give.
QHash<qint64, bj::array> revenueByServer()
{
    // Machine 31507 has two MEXAL-Blockchain rows, so a client has to add rows up by currency:
    // 1200.5 + 86.125 = 1286.625 paid, plus 250 in rewards. Machine 31509 shows the empty case.
    return {
        { 31507,
            bj::array { revenueRow("MEXAL-Blockchain", 1200.5, 250),
                revenueRow("bitcoin", 0.00042, 0), revenueRow("USD-Blockchain", "48.30", 12.25),
                revenueRow("MEXAL-Blockchain", 86.125, 0) } },
        { 31508,
            bj::array {
                revenueRow("MEXAL-Blockchain", 320.25, 60.5), revenueRow("ETH", 0.05, 4) } },
        { 31509, bj::array {} },
    };
}

// It has to equal the id that hosting_routes.cpp gives its refusing machine, as nothing ties the
// two together.
constexpr qint64 refusingServer = 31511;

DevReply ok(const bj::object& fields)
{
    // The status goes in first, so a field of that name passed by a caller would replace it.
    bj::object body { { "status", "ok" } };
    for (const auto& field : fields)
        body[field.key()] = field.value();
    return DevReply::json(body);
}

DevReply page(const QString& title, const QString& text)
{
    const QString html
        = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + title
        + QStringLiteral("</title></head><body style=\"font-family:sans-serif;"
                         "background:#0a0a0a;color:#fff;padding:40px\"><h1>")
        + title + QStringLiteral("</h1><p>") + text + QStringLiteral("</p></body></html>");
    return DevReply { 200, html.toUtf8(), "text/html; charset=utf-8" };
}

} // namespace

void addEarningsRoutes(DevService& service)
{
    const DevService* s = &service;
    // Both revenue handlers share this table, which has to outlive the function that registers
    // them.
    const auto table = std::make_shared<QHash<qint64, bj::array>>(revenueByServer());
    service.route(
        "POST", QStringLiteral("/webapi/user/revenue"), [s, table](const DevRequest& request) {
            if (auto refusal = s->requireSession(request))
                return *refusal;
            bj::array rows;
            // QHash keeps no fixed order, so the machines' rows can come in any sequence, while
            // the rows of one machine stay together. The samples give 4 + 2 + 0 = 6 rows.
            for (const bj::array& server : *table) {
                for (const bj::value& row : server)
                    rows.push_back(row);
            }
            return ok(bj::object { { "data", bj::object { { "revenue", std::move(rows) } } } });
        });
    service.route("POST", QStringLiteral("/webapi/user/revenue_by_server"),
        [s, table](const DevRequest& request) {
            if (auto refusal = s->requireSession(request))
                return *refusal;
            const json::Object* body = request.jsonObject();
            const std::optional<qint64> id = body ? json::getInt(*body, "server_id") : std::nullopt;
            // A missing id gets the same code as the refusing machine. An unknown id isn't an
            // error: it gets the empty list given as the default below.
            if (!id || *id == refusingServer)
                return DevReply::error("database_error");
            return ok(bj::object {
                { "data", bj::object { { "revenue", table->value(*id, bj::array {}) } } } });
        });
    service.route(
        "POST", QStringLiteral("/webapi/user/revenue_forecast"), [s](const DevRequest& request) {
            if (auto refusal = s->requireSession(request))
                return *refusal;
            return ok(bj::object { { "data",
                bj::object { { "forecast_btc", 0.000014 }, { "forecast_mexal", 45.5 },
                    { "forecast_usd", 1.6 }, { "forecast_poh", 120.0 } } } });
        });
    service.route("POST", QStringLiteral("/webapi/user_mass_onboarding_auth"),
        [s](const DevRequest& request) {
            // Only the body field counts here. A token sent in the `auth` header, which
            // requireSession() would take, is refused.
            if (!s->isSession(request.field("token")))
                return DevReply::error("invalid_token");
            return ok(bj::object { { "mass_onboarding_auth", "hv-onb-5c1f0e7a9d2b4c68" } });
        });
    // This page and the next one skip the session check because the client opens them in a
    // browser.
    service.route("GET", QStringLiteral("/my-servers"), [](const DevRequest&) {
        return page(QStringLiteral("My servers"),
            QStringLiteral("The host's machines would be managed here."));
    });
    service.route("GET", QStringLiteral("/hive-login"), [](const DevRequest&) {
        return page(QStringLiteral("Log in with Hive"),
            QStringLiteral("The HiveOS sign-in would continue here."));
    });
}
