/*
 * Shows a pushed page whose one button hands the web login address to a launcher, and keeps a
 * second press from opening it twice. A press runs _openWebLogin detached; it sets _opening, and
 * _render turns that flag into the button's enabled state and its spinner or glyph. The flag falls
 * back only when a timer runs out after the launcher's answer, whether that was success or
 * failure.
 */
#include "presentation/pages/hive_login_screen.h"

#include "core/utils/safe_launch.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using host_sheet::plainLabel;

HiveLoginScreen::HiveLoginScreen(QWidget* parent)
    : PushedPage(QStringLiteral("Log in with Hive"), parent)
    , _launcher([](QString link) { return safeLaunchUrl(std::move(link)); })
    , _continue(new QPushButton(QStringLiteral("Continue in browser")))
    , _spinner(new ProgressRing(18, TavrinoColors::white()))
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(
        TavrinoIcons::pixmap(QStringLiteral("external-link"), TavrinoColors::accent(), 48));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* line = plainLabel(QStringLiteral("HiveOS sign-in opens in your browser"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()));
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    auto* text
        = plainLabel(QStringLiteral("HiveOS uses a secure OAuth flow that runs in the browser. "
                                    "Continue there to sign in, then return to the app."),
            ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);

    _continue->setMinimumHeight(48);
    _continue->setMinimumWidth(260);
    // The layout sits on the button itself, so the spinner is drawn inside it at the left edge,
    // and the stretch keeps it there.
    auto* spinnerBox = new QHBoxLayout(_continue);
    spinnerBox->setContentsMargins(16, 0, 0, 0);
    spinnerBox->addWidget(_spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    spinnerBox->addStretch(1);
    column->addWidget(_continue, 0, Qt::AlignHCenter);
    column->addStretch(2);
    setContent(content);

    connect(_continue, &QPushButton::clicked, this, [this] { runDetached(_openWebLogin()); });
    // _opening starts false, so this pass hides the spinner and sets the glyph, which nothing
    // above does.
    _render();
}

void HiveLoginScreen::_render()
{
    _continue->setEnabled(!_opening);
    _spinner->setVisible(_opening);
    // While the browser opens, the spinner stands where the glyph was.
    if (_opening)
        _continue->setIcon(QIcon());
    else
        page_header::setLeadingGlyph(
            _continue, QStringLiteral("log-in"), TavrinoColors::white(), 18);
}

QCoro::Task<void> HiveLoginScreen::_openWebLogin()
{
    // The disabled button stops clicks, but this method is public; a direct call during a launch
    // ends here.
    if (_opening)
        co_return;
    _opening = true;
    _render();
    // The page can be destroyed during the await, so no member may be touched after it until this
    // pointer has been tested.
    QPointer<HiveLoginScreen> self(this);
    // The copy lives in the coroutine frame, so the callable outlasts the await even if
    // setLauncher replaces the member or the page goes.
    Launcher launcher = _launcher;
    const bool opened = co_await launcher(webapi::url(u"/hive-login"));
    if (!self)
        co_return;
    if (!opened) {
        if (SnackBarHost* host = SnackBarHost::of(this))
            host->show({ QStringLiteral("Could not open the browser, please try again."),
                SnackBarKind::Error, SnackBarDuration::FourSeconds, TavrinoColors::error(), {} });
    }
    // The launcher answers as soon as the request is handed over, long before a browser window
    // shows; a press queued behind the first one would open the page a second time.
    QTimer::singleShot(UiTiming::scaled(reopenHoldMs), this, [this] {
        // With `this` as the timer's context, the callback is dropped when the page is destroyed
        // first.
        _opening = false;
        _render();
    });
}
