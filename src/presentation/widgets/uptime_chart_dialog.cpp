/*
 * Turns a server's reply into a chart link that may be opened, and builds the dialog around it.
 * One function checks for data, appends the time range, parses the result and tests scheme, user
 * information and host; the display and the launch both ask it, so they judge by the same rules.
 * The dialog keeps the raw reply and the chosen time frame, and a new choice renders the controls
 * again. The launch is a coroutine that builds the link afresh when it runs.
 */
#include "presentation/widgets/uptime_chart_dialog.h"

#include "core/utils/safe_launch.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

bool UptimeChart::isNoData(const std::optional<QString>& reply)
{
    if (!reply)
        return true;
    const QString text = reply->trimmed();
    // The codes must match the whole trimmed text, case included: " no-graph " is no data, while
    // "No-Graph" goes on to the URL checks.
    return text.isEmpty() || text == u"server-error" || text == u"no-graph";
}

QString UptimeChart::composeGrafanaUrl(const QString& link, const QString& timeframe)
{
    // A link ending in "?id=1" and the frame "7d" give "?id=1&from=now-7d&to=now".
    return link + QStringLiteral("&from=now-") + timeframe + QStringLiteral("&to=now");
}

bool UptimeChart::isAllowedGrafanaHost(const QString& host)
{
    const QString domain = ServiceHosts::buildWebDomain();
    // An empty host stops here, so it cannot equal a dashboard host that is itself empty.
    if (host.isEmpty())
        return false;
    if (host == ServiceHosts::uptimeDashboardHost())
        return true;
    // The dot is part of the suffix: with the domain "example.org", "a.example.org" matches, but
    // "myexample.org" and the bare "example.org" do not. Without the test for an empty domain the
    // suffix would be a lone dot, and a host ending in a dot would match.
    return !domain.isEmpty() && host.endsWith(u'.' + domain);
}

std::optional<QUrl> UptimeChart::safeGrafanaUri(
    const std::optional<QString>& reply, const QString& timeframe)
{
    if (isNoData(reply))
        return std::nullopt;
    // The range is appended before parsing, so the checks below see the very URL that gets opened.
    // The reply is trimmed again because isNoData trims a copy of its own. Strict mode makes
    // malformed characters an error instead of mending them.
    const QUrl uri(composeGrafanaUrl(reply->trimmed(), timeframe), QUrl::StrictMode);
    if (!uri.isValid() || uri.scheme() != u"https" || !uri.userInfo().isEmpty())
        return std::nullopt;
    if (!isAllowedGrafanaHost(uri.host()))
        return std::nullopt;
    return uri;
}

const QStringList& UptimeChartDialog::timeframes()
{
    static const QStringList frames { QStringLiteral("6h"), QStringLiteral("24h"),
        QStringLiteral("7d"), QStringLiteral("14d") };
    return frames;
}

UptimeChartDialog::UptimeChartDialog(
    qint64 serverId, std::optional<QString> grafanaUrl, QWidget* parent)
    : QWidget(parent)
    , _serverId(serverId)
    , _grafanaUrl(std::move(grafanaUrl))
{
    setObjectName(QStringLiteral("UptimeChartDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(14);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    title->addWidget(new GlyphView(QStringLiteral("chart-column"), TavrinoColors::accent(), 20));
    title->addWidget(
        plainLabel(QStringLiteral("Server Uptime · #") + QString::number(_serverId),
            ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())),
        1);
    _close = new QPushButton;
    _close->setObjectName(QStringLiteral("uptimeClose"));
    _close->setFlat(true);
    _close->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 4px; }"));
    _close->setCursor(Qt::PointingHandCursor);
    _close->setIcon(TavrinoIcons::icon(QStringLiteral("x"), TavrinoColors::white60(), 18));
    _close->setToolTip(QStringLiteral("Close"));
    connect(_close, &QPushButton::clicked, this, [this] {
        if (OverlayDialog* dialog = OverlayDialog::of(this))
            dialog->dismiss();
    });
    title->addWidget(_close);
    column->addLayout(title);

    _timeframeRow = new QWidget;
    auto* chips = new QHBoxLayout(_timeframeRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    for (const QString& frame : timeframes()) {
        auto* chip = new ChipButton(frame);
        connect(chip, &ChipButton::clicked, this, [this, frame] { selectTimeframe(frame); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    column->addWidget(_timeframeRow);

    _external = new QWidget;
    auto* external = new QVBoxLayout(_external);
    external->setContentsMargins(0, 16, 0, 8);
    external->setSpacing(12);
    auto* externalIcon
        = new GlyphView(QStringLiteral("external-link"), TavrinoColors::white40(), 36);
    external->addWidget(externalIcon, 0, Qt::AlignHCenter);
    _bodyText = plainLabel(QString(), ThemeTextStyle::textB3().withColor(TavrinoColors::white70()));
    _bodyText->setAlignment(Qt::AlignCenter);
    _open = new QPushButton(QStringLiteral("Open chart"));
    _open->setObjectName(QStringLiteral("uptimeOpen"));
    _open->setCursor(Qt::PointingHandCursor);
    _open->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                       " border-radius: 10px; padding: 8px 18px; font-weight: 600; }")
            .arg(TavrinoTheme::css(TavrinoColors::accent())));
    // A click handler cannot await, so the coroutine is started detached and its result is not
    // used here.
    connect(_open, &QPushButton::clicked, this, [this] { runDetached(openExternally()); });
    _noData = new QWidget;
    auto* noData = new QVBoxLayout(_noData);
    noData->setContentsMargins(0, 16, 0, 8);
    noData->addWidget(new GlyphView(QStringLiteral("cloud-off"), TavrinoColors::white40(), 36), 0,
        Qt::AlignHCenter);
    column->addWidget(_external);
    column->addWidget(_noData);
    column->addWidget(_bodyText);
    column->addWidget(_open, 0, Qt::AlignHCenter);
    // Comes last because it touches the widgets created above; it sets the first state for the
    // default frame.
    render();
}

// An index in timeframes() is also an index in _chips, since the constructor appends one chip per
// frame in that order. A frame outside the list gives null.
ChipButton* UptimeChartDialog::chip(const QString& timeframe) const
{
    const qsizetype index = timeframes().indexOf(timeframe);
    return index < 0 ? nullptr : _chips.at(index);
}

// Asks for a link that would be opened, not merely for a reply: one that names a foreign host
// counts as no data.
bool UptimeChartDialog::hasData() const
{
    return UptimeChart::safeGrafanaUri(_grafanaUrl, _timeframe).has_value();
}

// The current frame, or one outside timeframes(), changes nothing, so the text appended to the
// link comes from the fixed list.
void UptimeChartDialog::selectTimeframe(const QString& timeframe)
{
    if (timeframe == _timeframe || !timeframes().contains(timeframe))
        return;
    _timeframe = timeframe;
    render();
}

QCoro::Task<bool> UptimeChartDialog::openExternally()
{
    // The copy lives in the coroutine's frame and lasts across the wait; after the wait the body
    // no longer touches the dialog's members.
    const std::optional<QUrl> uri = UptimeChart::safeGrafanaUri(_grafanaUrl, _timeframe);
    if (!uri)
        co_return false;
    const bool launched = co_await safeLaunchUri(*uri);
    co_return launched;
}

void UptimeChartDialog::render()
{
    // Every render checks the link again, so the controls agree with what a tap would open.
    const bool data = hasData();
    _timeframeRow->setVisible(data);
    for (ChipButton* chip : std::as_const(_chips))
        chip->setSelected(chip->label() == _timeframe);
    _external->setVisible(data);
    _noData->setVisible(!data);
    _open->setVisible(data);
    _bodyText->setText(data ? QStringLiteral("Open the uptime chart in your browser")
                            : QStringLiteral("No uptime data"));
}

QCoro::Task<void> showUptimeChartDialog(
    QWidget* context, std::optional<QString> grafanaUrl, qint64 serverId)
{
    auto* content = new UptimeChartDialog(serverId, std::move(grafanaUrl));
    OverlayDialogOptions options;
    options.maxWidth = 560;
    options.background = TavrinoColors::bar();
    options.cornerRadius = 16;
    content->setMaximumHeight(520);
    OverlayDialog* dialog = OverlayDialog::open(context, content, options);
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}
