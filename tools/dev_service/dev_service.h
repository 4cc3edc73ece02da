#pragma once

#include "platform/http_client.h"
#include "platform/json.h"
#include "reply_rewriter.h"
#include "settings_routes.h"

#include <QByteArray>
#include <QHash>
#include <QHttpServer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

// One request as a route handler sees it.
struct DevRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    HttpHeaders headers;
    QByteArray body;
    // The body parsed, when it is JSON.
    std::optional<json::Value> json;

    // The JSON body when it is an object, else nullptr.
    const json::Object* jsonObject() const;
    // A text field of the JSON body.
    std::optional<QString> field(json::bj::string_view key) const;
    // The session token the client sent: header `auth`, else the body field "token".
    std::optional<QString> token() const;
};

struct DevReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static DevReply json(const json::Value& body, int status = 200);
    // {"status": "error", "error": code}
    static DevReply error(const char* code);
};

using DevHandler = std::function<DevReply(const DevRequest&)>;

// The demo sign-in. With a two-factor code, sign-in asks for it until two-factor sign-in is
// turned off on the settings page.
struct DemoAccount {
    QString email = QStringLiteral("demo@mexal.example");
    QString password = QStringLiteral("mexal-demo");
    std::optional<QString> twoFactorCode;
};

// The local stand-in for the Mexal service: a route table on a QHttpServer bound to 127.0.0.1,
// the demo account and the sessions it has handed out. Route files add their routes through
// route() (see auth_routes.cpp).
class DevService {
public:
    explicit DevService(DemoAccount account = {});

    // Exact path, one method. Unknown paths answer 404.
    void route(const QByteArray& method, const QString& path, DevHandler handler);
    // 0 (any free port) or a fixed one; answers the bound port, 0 on failure.
    quint16 listen(quint16 port);
    QString origin() const;

    const DemoAccount& account() const { return _account; }
    // Whether sign-in asks for a code and which codes pass; the settings routes change it.
    const std::shared_ptr<DevTwoFactor>& twoFactor() const { return _twoFactor; }
    QHttpServer& httpServer() { return _server; }

    // Sessions: tokens handed out by sign-in, valid while the service runs.
    QString startSession();
    bool isSession(const std::optional<QString>& token) const;
    // The reply for a request without a valid session, or nullopt when it has one.
    std::optional<DevReply> requireSession(const DevRequest& request) const;

    // Login tokens waiting for their two-factor code.
    QString startLogin();
    bool isPendingLogin(const QString& loginToken) const;
    // The login token becomes a session token.
    void completeLogin(const QString& loginToken);

    static QString newToken();

    // Lines for the start-up text, such as the servers that answer with a given refusal.
    void addNote(QString line) { _notes.append(std::move(line)); }
    const QStringList& notes() const { return _notes; }
    // Answers requests to `path` only after `delayMs`, so a client's progress can be watched.
    void setReplyDelay(const QString& path, int delayMs) { _replyDelays.insert(path, delayMs); }
    // The orders placed while the service runs, newest last.
    json::Array& placedOrders() { return _placedOrders; }
    // Damages every reply but the sign-in's (so that one can still sign in) and every live-log
    // snapshot, as a bad relay would.
    void setReplyDamage(std::optional<ReplyDamage> damage) { _damage = damage; }
    const std::optional<ReplyDamage>& replyDamage() const { return _damage; }

private:
    QHttpServer _server;
    DemoAccount _account;
    std::shared_ptr<DevTwoFactor> _twoFactor;
    QSet<QString> _sessions;
    QSet<QString> _pendingLogins;
    quint16 _port = 0;
    QStringList _notes;
    QHash<QString, int> _replyDelays;
    json::Array _placedOrders;
    std::optional<ReplyDamage> _damage;
};

// "/webapi/login" and "/webapi/submit_login_2fa".
void addAuthRoutes(DevService& service);
// The settings routes (settings_routes.h) for the service's sessions and two-factor state.
void addSettingsRoutes(DevService& service);
// The sign-in answer for an outside identity: the demo session, or a login token when the demo
// account asks for a two-factor code.
QByteArray outsideIdentityLogin(DevService& service, const QString& provider);
// The connection probe of the public API.
void addShellRoutes(DevService& service);

struct MarketplaceRoutesOptions {
    // Seeded sample servers on offer, at most 30,000.
    int servers = 2000;
    quint32 seed = 1;
};
// The marketplace calls: the server list, USD prices, renter fees, the user's favourites,
// blacklist, pins and notes (kept in memory, writes honoured), spot markets, uptime chart links,
// USD networks and orders (on demand and spot). A few servers, named in the notes, answer orders
// with "unverified", "price_not_matching" or a spot refusal.
void addMarketplaceRoutes(DevService& service, MarketplaceRoutesOptions options = {});
struct MassRentRoutesOptions {
    // How long "/webapi/create_order" takes to answer.
    int orderDelayMs = 400;
};
// Mass rent against the marketplace routes (added first): orders answer after a delay, and the
// servers named in the notes refuse on-demand orders with "insufficient_balance".
void addMassRentRoutes(DevService& service, MassRentRoutesOptions options = {});
// The demo account's own machines for the host's pages, kept in memory; every change call is
// honoured, except on the machine named by hostingRefusingServer(), which refuses each one.
void addHostingRoutes(DevService& service);
QString hostingRefusingServer();
// The host's revenue per machine for the earnings page (one machine refuses with
// "database_error"), the forecast, the HiveOS onboarding authorisation, and the small pages
// "/my-servers" and "/hive-login" the client opens in the browser.
void addEarningsRoutes(DevService& service);
// The account's SSH keys and API keys, kept in memory (writes honoured).
void addKeysRoutes(DevService& service);
// The user's bare-metal orders.
void addBareMetalRoutes(DevService& service);
// The order timeline that gives the client's order poll something to announce, measured from
// the start: 5004 turns "Deployed" after 2 minutes, 5013 is created with 50 minutes left after 3,
// the spot order 5002 is outbid after 4 and 5007 ends (vanishes from the active list) after 6.
struct OrderEventsOptions {
    bool enabled = true;
    // Seconds since the start; a steady clock from the call to addOrdersRoutes when unset.
    std::function<qint64()> elapsedSeconds = {};
};
// The start-up lines that say when the timeline's notes are due.
QStringList orderEventLines(bool enabled);
// The demo account's orders (every card state, kept in memory, changes honoured) and the live-log
// WebSocket on the same origin.
void addOrdersRoutes(DevService& service, OrderEventsOptions events = {});
// The overclock profiles of a server the demo account rents rather than hosts.
DevReply rentedServerOcProfiles(const json::Object& body);
// About 40 ended orders over the last 120 days (three coins, several GPU models, one failed, one
// of length 0) among the orders, returned when the orders call asks for completed ones.
void addSpendingRoutes(DevService& service);
// The wallet: the whole balances document (in memory) and withdrawals.
void addWalletRoutes(DevService& service);
// Which two-factor codes reach which withdrawal refusals, as start-up lines.
QString walletWithdrawHelp();
// The account's deploy templates: the list with the spot creation fees, save and remove.
void addTemplatesRoutes(DevService& service);
struct TransactionsRoutesOptions {
    int rows = 120;
    int pageSize = 25;
};
// The wallet's history: sample rows of every kind, a page at a time, filtered.
void addTransactionsRoutes(DevService& service, TransactionsRoutesOptions options = {});

struct MessagesRoutesOptions {
    // Messages in the thread of the first conversation, when more than its five samples.
    int longThread = 0;
};
// The messaging calls with their conversations, threads and templates in memory; a sent
// message gets the host's reply 20 s later.
void addMessagesRoutes(DevService& service, MessagesRoutesOptions options = {});
// The same routes on a bare server, for tests of the pages that count unread messages.
void registerMessagesRoutes(QHttpServer& server,
    std::function<bool(const QString& token)> tokenValid, MessagesRoutesOptions options = {});
