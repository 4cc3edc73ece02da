// What a launch costs on this machine before any of the client's own work: a Qt window, the
// session token from the keyring, the server list over HTTP (taken whole, not read) and one
// repaint. bench_launch_market runs it in the client's place and reports its milestones:
//
//   bench/run_launch_market.sh BUILD_DIR --client BUILD_DIR/bench/bench_launch_floor
//
// Its "market-rows-painted" is the first paint after the list has arrived.
//
// With TAVRINO_FLOOR_READS_LIST set in its environment it also reads the list with the client's
// reader, on a thread of its own as the client does, before that paint: what reading the list
// alone adds to a launch.
#include "bench_timing.h"
#include "build_config.h"
#include "domain/entities/marketplace_server_list.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/launch_trace.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QWidget>
#include <qt6keychain/keychain.h>

#include <thread>

namespace {

class Page final : public QWidget {
public:
    void showReceived(const QString& text)
    {
        _text = text;
        _received = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(10, 10, 10));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, _text);
        LaunchTrace::mark("window-painted");
        if (_received)
            LaunchTrace::mark("market-rows-painted");
    }

private:
    QString _text = QStringLiteral("Loading");
    bool _received = false;
};

} // namespace

int main(int argc, char* argv[])
{
    LaunchTrace::mark("main");
    QApplication app(argc, argv);
    LaunchTrace::mark("application");
    QNetworkAccessManager network;
    Page page;
    page.resize(1280, 800);

    // The token as the client keeps it, sent as the client sends it: a header and the body.
    auto* job = new QKeychain::ReadPasswordJob(QStringLiteral(TAVRINO_KEYCHAIN_SERVICE), &app);
    job->setKey(QString::fromLatin1(TokenStorageRepositoryImpl::secureKey));
    QObject::connect(job, &QKeychain::Job::finished, &page, [&network, &page, job] {
        LaunchTrace::mark("token-read");
        const QString token = job->textData();
        QNetworkRequest request(QUrl(qEnvironmentVariable("TAVRINO_SERVICE_ORIGIN")
            + QStringLiteral("/webapi/marketplace/servers")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("auth", token.toUtf8());
        const QByteArray body
            = QJsonDocument(QJsonObject { { QStringLiteral("token"), token } }).toJson();
        QNetworkReply* reply = network.sendCustomRequest(request, "GET", body);
        QObject::connect(reply, &QNetworkReply::finished, &page, [&page, reply] {
            LaunchTrace::mark("list-received");
            const QByteArray received = reply->readAll();
            if (!qEnvironmentVariableIsSet("TAVRINO_FLOOR_READS_LIST")) {
                page.showReceived(QString::number(received.size()) + QStringLiteral(" bytes"));
            } else {
                const QByteArray body = asReceived(received);
                std::size_t servers = 0;
                std::thread reader(
                    [&] { servers = readMarketplaceServerList(body).servers.size(); });
                reader.join();
                LaunchTrace::mark("list-read");
                page.showReceived(QString::number(servers) + QStringLiteral(" servers"));
            }
            reply->deleteLater();
        });
    });
    job->start();
    page.show();
    return app.exec();
}
