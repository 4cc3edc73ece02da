#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class ChipButton;
class QPushButton;

// The uptime link comes from the network: it is opened only over https, without user
// information, and on the service's own hosts as the build fixes them.
namespace UptimeChart {

// Absent, blank, or (trimmed) one of the answer codes "server-error" and "no-graph".
bool isNoData(const std::optional<QString>& reply);
// The link with the time range appended as it is, whatever the link already holds.
QString composeGrafanaUrl(const QString& link, const QString& timeframe);
// The build's dashboard host, or a host ending in "." and the build's web domain.
bool isAllowedGrafanaHost(const QString& host);
// The link to open for a reply and a time frame, or none.
std::optional<QUrl> safeGrafanaUri(const std::optional<QString>& reply, const QString& timeframe);

} // namespace UptimeChart

// Offers the server's uptime chart in the browser for a chosen time frame, or says there is no
// data. Stays open after a launch.
class UptimeChartDialog : public QWidget {
    Q_OBJECT

public:
    static const QStringList& timeframes();

    UptimeChartDialog(
        qint64 serverId, std::optional<QString> grafanaUrl, QWidget* parent = nullptr);

    const QString& timeframe() const { return _timeframe; }
    bool hasData() const;
    void selectTimeframe(const QString& timeframe);
    // Opens the current link; true when the browser took it.
    QCoro::Task<bool> openExternally();

    QWidget* timeframeRow() const { return _timeframeRow; }
    ChipButton* chip(const QString& timeframe) const;
    QPushButton* openButton() const { return _open; }
    QPushButton* closeButton() const { return _close; }
    QLabel* bodyText() const { return _bodyText; }

private:
    void render();

    qint64 _serverId;
    std::optional<QString> _grafanaUrl;
    QString _timeframe = QStringLiteral("7d");
    QWidget* _timeframeRow = nullptr;
    QList<ChipButton*> _chips;
    QWidget* _external = nullptr;
    QWidget* _noData = nullptr;
    QLabel* _bodyText = nullptr;
    QPushButton* _open = nullptr;
    QPushButton* _close = nullptr;
};

// Opens the dialog over the window of `context` and completes when it closes.
QCoro::Task<void> showUptimeChartDialog(
    QWidget* context, std::optional<QString> grafanaUrl, qint64 serverId);
