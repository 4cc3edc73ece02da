// The order dialogs drawn against the dev service running in-process, for looking at them until
// the Orders tab opens them: order_dialogs_harness logs|deployment|cancel|spot|oc
#include "dev_service.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/service_hosts.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/order_action_dialogs.h"
#include "presentation/widgets/order_logs_dialog.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TavrinoTheme::apply(app);
    // With no argument the logs dialog opens. An unknown name ends there too, through the last
    // branch, and only "deployment" turns that branch's final flag to false.
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("logs");

    QTemporaryDir dir;
    // The shared stores are swapped before the repository is built, so the run works on a
    // temporary file and an in-memory store, not on the user's own settings. The directory is
    // deleted when main returns.
    PreferencesStore::setShared(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))));
    auto secure = std::make_shared<MemorySecureStore>();
    SecureStore::setShared(secure);
    DevService service;
    addOrdersRoutes(service);
    // Port 0 asks for a free port; a result of 0 means that listening failed.
    if (service.listen(0) == 0)
        return 1;
    ServiceHosts::setOrigin(service.origin());
    // The origin and the session token have to be in place before fetchOrders below, which goes to
    // this service as a signed-in user.
    runTask(secure->write(QStringLiteral("auth_token"), service.startSession()));

    auto repository = std::make_shared<HttpOrdersRepository>(std::make_shared<DioClient>());
    const QList<Order> orders = runTask(repository->fetchOrders(true));
    // Returns a copy. An id that is not in the list gives a default Order, so the dialog still
    // opens, with empty data.
    const auto find = [&orders](qint64 id) {
        for (const Order& order : orders) {
            if (order.id == id)
                return order;
        }
        return Order {};
    };

    QMainWindow window;
    auto* central = new QWidget;
    central->setStyleSheet(QStringLiteral("background-color: #0A0A0A;"));
    window.setCentralWidget(central);
    window.resize(1000, 760);
    window.show();
    if (which == u"cancel")
        CancelOrderDialog::open(central, find(5001), true);
    else if (which == u"spot")
        SpotPriceDialog::open(central, find(5002));
    else if (which == u"oc")
        OverclockDialog::open(central, find(5002), repository);
    else
        OrderLogsDialog::open(central, find(5001), repository, which != u"deployment");
    QTextStream(stdout) << "Showing " << which << Qt::endl;
    return app.exec();
}
