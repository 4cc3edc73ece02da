/*
 * Starts the dev service from the command line. The options are parsed and checked first, then a
 * DevService is built for the demo account, and each group of routes is registered on it before it
 * listens. Registration also collects notes about specially behaving servers, which are printed
 * with the account and origin once listening has succeeded. Bad port, server count or damage
 * values end the program with code 2, a failed listen with code 1.
 */
#include "bridge_routes.h"
#include "dev_service.h"
#include "settings_routes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

// The local stand-in for the Mexal service: a demo account on 127.0.0.1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Mexal dev service for running Tavrino locally"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 (default 8765)."), QStringLiteral("port"),
        QStringLiteral("8765"));
    const QCommandLineOption emailOption(QStringLiteral("email"),
        QStringLiteral("E-mail of the demo account."), QStringLiteral("email"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
        QStringLiteral("Password of the demo account."), QStringLiteral("password"));
    const QCommandLineOption twoFactorOption(QStringLiteral("2fa"),
        QStringLiteral("Ask for this two-factor code after the password."), QStringLiteral("code"));
    const QCommandLineOption serversOption(QStringLiteral("servers"),
        QStringLiteral("Servers on offer in the marketplace, 0 to 30000 (default 2000)."),
        QStringLiteral("count"), QStringLiteral("2000"));
    const QCommandLineOption noOrderEventsOption(QStringLiteral("no-order-events"),
        QStringLiteral(
            "Keep the sample orders as they are (no deploy, outbid or end on a timer)."));
    const QCommandLineOption orderDelayOption(QStringLiteral("order-delay"),
        QStringLiteral("Milliseconds before an order is answered (default 400)."),
        QStringLiteral("ms"), QStringLiteral("400"));
    const QCommandLineOption damageOption(QStringLiteral("damage-replies"),
        QStringLiteral("Spoil every reply after sign-in, and the live logs, as a bad relay would: ")
            + replyDamageNames().join(QStringLiteral(", ")) + u'.',
        QStringLiteral("kind"));
    const QCommandLineOption transactionsOption(QStringLiteral("transactions"),
        QStringLiteral("Rows in the wallet's history (default 120)."), QStringLiteral("count"),
        QStringLiteral("120"));
    const QCommandLineOption transactionsPageOption(QStringLiteral("transactions-page"),
        QStringLiteral("Rows of the history in one reply (default 25)."), QStringLiteral("count"),
        QStringLiteral("25"));
    const QCommandLineOption threadOption(QStringLiteral("thread-messages"),
        QStringLiteral("Messages in the first conversation's thread (default 5)."),
        QStringLiteral("count"), QStringLiteral("5"));
    // Options must be known to the parser before process() runs, because an unknown one makes it
    // print an error and exit. It also exits by itself after --help.
    parser.addOptions({ portOption, emailOption, passwordOption, twoFactorOption, serversOption,
        noOrderEventsOption, orderDelayOption, damageOption, transactionsOption,
        transactionsPageOption, threadOption });
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The upper bound matters because the port is later cast to quint16, where 65536 would wrap to
    // 0. Text that is not a number leaves portOk false.
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "Not a port: " << parser.value(portOption) << "\n";
        return 2;
    }
    bool serversOk = false;
    const int servers = parser.value(serversOption).toInt(&serversOk);
    // A count out of range is refused here, whereas the marketplace routes would quietly clamp it.
    if (!serversOk || servers < 0 || servers > 30000) {
        QTextStream(stderr) << "Not a server count from 0 to 30000: " << parser.value(serversOption)
                            << "\n";
        return 2;
    }
    DemoAccount account;
    // These three options have no default, so isSet decides whether the values DemoAccount starts
    // with are kept.
    if (parser.isSet(emailOption))
        account.email = parser.value(emailOption);
    if (parser.isSet(passwordOption))
        account.password = parser.value(passwordOption);
    if (parser.isSet(twoFactorOption))
        account.twoFactorCode = parser.value(twoFactorOption);

    // Stays empty when the option is absent, which leaves replies undamaged; an unknown kind stops
    // the start instead of being ignored.
    std::optional<ReplyDamage> damage;
    if (parser.isSet(damageOption)) {
        damage = replyDamageOf(parser.value(damageOption));
        if (!damage) {
            QTextStream(stderr) << "Not a kind of damage: " << parser.value(damageOption) << "\n";
            return 2;
        }
    }

    // Lives on main's stack until the event loop ends, so the routes may keep pointers and
    // references to it.
    DevService service(account);
    service.setReplyDamage(damage);
    addSettingsRoutes(service);
    addAuthRoutes(service);
    addShellRoutes(service);
    addKeysRoutes(service);
    addBareMetalRoutes(service);
    addMarketplaceRoutes(service, MarketplaceRoutesOptions { .servers = servers });
    addHostingRoutes(service);
    addEarningsRoutes(service);
    // Used twice: to switch the order events on or off, and to choose the lines printed about them
    // below.
    const bool orderEvents = !parser.isSet(noOrderEventsOption);
    addOrdersRoutes(service, OrderEventsOptions { .enabled = orderEvents });
    addSpendingRoutes(service);
    addWalletRoutes(service);
    addTemplatesRoutes(service);
    // These numbers are clamped, not refused. Text that is not a number reads as 0, giving no rows
    // but a page size of 1, since a page must hold at least one row.
    addTransactionsRoutes(service,
        { .rows = std::clamp(parser.value(transactionsOption).toInt(), 0, 1000000),
            .pageSize = std::max(1, parser.value(transactionsPageOption).toInt()) });
    addMessagesRoutes(
        service, { .longThread = std::clamp(parser.value(threadOption).toInt(), 0, 1000000) });
    // A negative or unreadable delay becomes 0, so the order is answered without waiting.
    const int orderDelayMs = std::max(0, parser.value(orderDelayOption).toInt());
    addMassRentRoutes(service, { .orderDelayMs = orderDelayMs });
    registerBridgeRoutes(service.httpServer(),
        [&service](const QString& provider) { return outsideIdentityLogin(service, provider); });
    // A result of 0 means that listening failed. The routes are all in place by now, so the first
    // request already finds them.
    if (service.listen(static_cast<quint16>(port)) == 0) {
        QTextStream(stderr) << "Could not listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "Dev service on " << service.origin() << "\n";
    out << "Demo account: " << account.email << " / " << account.password << "\n";
    out << "Two-factor code: " << account.twoFactorCode.value_or(QStringLiteral("(off)")) << "\n";
    out << "Marketplace: " << servers << " servers\n";
    out << "Hosting: " << hostingRefusingServer() << " refuses every change\n";
    out << walletWithdrawHelp();
    if (damage)
        out << "Replies damaged: " << parser.value(damageOption) << "\n";
    // Filled while the routes were registered, so this loop has to come after those calls.
    for (const QString& note : service.notes())
        out << note << "\n";
    for (const QString& line : orderEventLines(orderEvents))
        out << line << "\n";
    // The flush is needed because exec() blocks: without it the buffered text could stay unseen
    // while the service runs.
    out << "Run the client with TAVRINO_SERVICE_ORIGIN=" << service.origin() << "\n" << Qt::flush;
    return app.exec();
}
