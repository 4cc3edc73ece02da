/*
 * Builds the about page from fixed texts: a scrolling column of cards beneath a header that
 * shrinks as the list moves. The page constructor fills the scroll area once through buildContent,
 * and from then on scrolling and resizing both end in followScroll, which sets the header's size;
 * the header derives its whole picture from that height. Links go from a tile's click to the page,
 * which hands the address to the launcher. Questions open and close on their own: a click drives
 * an animation, whose progress changes the item's height and makes the surrounding layout measure
 * it again. Measuring and placing in a question are separate methods that have to agree on the
 * same widths.
 */
#include "presentation/pages/about_screen.h"

#include "core/utils/safe_launch.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "platform/ui/fade_scale_effect.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace about_detail;

namespace {
// Held without the leading "v", because the version row shows it bare while versionTag() adds the
// letter for the header.
const QString versionText = QStringLiteral("2.1.2");
constexpr int contentMaxWidth = 720;

// The outside addresses of the links card besides the website, fixed at build time.
QString docsHost() { return QStringLiteral("docs.") + ServiceHosts::buildWebDomain(); }
const QString discordInvite = QStringLiteral("https://discord.gg/mexalnet");
// The handle is only the visible subtitle of the tile; the profile address below is what opens, so
// the two change together.
const QString xHandle = QStringLiteral("@MexalNet");
const QString xProfile = QStringLiteral("https://x.com/MexalNet");
const QString telegramGroup = QStringLiteral("https://t.me/mexalnet");

// The label is returned without a parent. The caller has to put it in a layout, which gives it a
// parent, and so an owner, once that layout belongs to a widget.
ElidedLabel* styledText(const QString& value, const TextStyle& style)
{
    return new ElidedLabel(value, style);
}

// One section of the page: a panel of the card colour with a glyph and title on top, a divider
// and its children.
class AboutSection : public QWidget {
public:
    AboutSection(const QString& glyph, const QString& title, QWidget* parent = nullptr)
        : QWidget(parent)
        , _children(new QVBoxLayout)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(16, 14, 16, 16);
        outer->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(new GlyphView(glyph, TavrinoColors::accent(), 18));
        auto* heading = styledText(
            title, ThemeTextStyle::textCaption().withWeight(700).withColor(TavrinoColors::white()));
        heading->setObjectName(QStringLiteral("sectionTitle"));
        top->addWidget(heading, 1);
        outer->addLayout(top);
        outer->addSpacing(12);
        auto* divider = new QWidget;
        divider->setFixedHeight(1);
        // A plain child widget paints no background of its own by default, so without this the
        // palette colour set below would not show and the divider would be invisible.
        divider->setAutoFillBackground(true);
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, TavrinoColors::white10());
        divider->setPalette(line);
        outer->addWidget(divider);
        outer->addSpacing(12);
        _children->setSpacing(10);
        // Nesting the layout gives it an owner. Widgets that add() puts into it later become
        // children of the card, and the card grows with them.
        outer->addLayout(_children);
    }

    void add(QWidget* child) { _children->addWidget(child); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TavrinoColors::white10(), 1));
        painter.setBrush(TavrinoColors::cardFill());
        // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole border
        // inside the widget. On a card 100 wide the path runs from 0.5 to 99.5 and the stroke
        // covers 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    QVBoxLayout* _children;
};

QWidget* infoRow(const QString& label, const QString& value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* name = styledText(
        label, ThemeTextStyle::textSmall().withSize(13).withColor(TavrinoColors::white40()));
    // Each row has a layout of its own, so only a fixed name width makes the values of different
    // rows start at the same x.
    name->setFixedWidth(90);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(
        styledText(
            value, ThemeTextStyle::textCaption().withWeight(500).withColor(TavrinoColors::white())),
        1);
    return row;
}

// "v" and a version on a faint accent tag, then one dotted line per change.
QWidget* changelogItem(const QString& version, const QStringList& lines)
{
    auto* item = new QWidget;
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(6);
    auto* tag = new QLabel(QStringLiteral("v") + version);
    tag->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 4px;"
                       " padding: 2px 8px; font-size: 12px; font-weight: 700; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::accent(), 15)),
                TavrinoTheme::css(TavrinoColors::accent())));
    // The alignment keeps the tag as wide as its text; without it the coloured background would
    // stretch across the column.
    column->addWidget(tag, 0, Qt::AlignLeft);
    const TextStyle lineStyle
        = ThemeTextStyle::textSmall().withSize(12).withLineHeight(1.4).withColor(
            TavrinoColors::white40());
    for (const QString& line : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* dot = new QWidget;
        dot->setFixedSize(4, 4);
        dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 2px;")
                               .arg(TavrinoTheme::css(TavrinoColors::white20())));
        // Level with the middle of the first text line.
        auto* dotBox = new QVBoxLayout;
        // Half of what the line leaves over goes above the 4-pixel dot, in whole pixels: a line
        // spacing of 17 gives (17 - 4) / 2 = 6.
        dotBox->setContentsMargins(0, (lineStyle.lineSpacingPixels() - 4) / 2, 0, 0);
        dotBox->addWidget(dot);
        // Takes the rest of the height when a change wraps, so the dot stays beside the first line
        // and does not drift to the middle.
        dotBox->addStretch(1);
        row->addLayout(dotBox);
        row->addWidget(styledText(line, lineStyle), 1);
        column->addLayout(row);
    }
    return item;
}

QWidget* tipItem(const QString& glyph, const QString& tip)
{
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* tile = new QWidget;
    tile->setFixedSize(26, 26);
    tile->setObjectName(QStringLiteral("tipTile"));
    // The object name in the selector limits the rule to the tile. A rule without a selector would
    // also reach the glyph inside and give it a second background.
    tile->setStyleSheet(
        QStringLiteral("#tipTile { background-color: %1; border-radius: 4px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::accent(), 15))));
    auto* tileLayout = new QVBoxLayout(tile);
    // The margins leave 26 - 2 * 6 = 14 pixels, just the size of the glyph.
    tileLayout->setContentsMargins(6, 6, 6, 6);
    tileLayout->addWidget(new GlyphView(glyph, TavrinoColors::accent(), 14));
    row->addWidget(tile, 0, Qt::AlignTop);
    row->addWidget(styledText(tip,
                       ThemeTextStyle::textSmall().withSize(12).withLineHeight(1.4).withColor(
                           TavrinoColors::white60())),
        1);
    return item;
}

struct Question {
    QString question;
    QString answer;
};

// The list order is the order on the page: buildContent makes one expandable item from each entry.
QList<Question> questions()
{
    return {
        { QStringLiteral("How do I sign in?"),
            QStringLiteral("Use your MexalNet account email and password. You'll need to complete "
                           "reCAPTCHA and enter your 2FA code if enabled.") },
        { QStringLiteral("What payment methods are supported?"),
            QStringLiteral("Servers can be rented with MEXAL tokens, Bitcoin (BTC), or USD "
                           "stablecoins (USDT and USDC). Each server shows which currencies it "
                           "accepts.") },
        { QStringLiteral("What is on-demand vs spot pricing?"),
            QStringLiteral("On-demand gives you guaranteed access at a fixed price. Spot pricing "
                           "lets you bid lower but your order may be outbid and terminated.") },
        { QStringLiteral("How do Quick Deploy templates work?"),
            QStringLiteral("Quick Deploy templates are pre-configured Docker images for popular "
                           "workloads like Ollama, ComfyUI, and Jupyter. They set up ports, "
                           "environment variables, and commands automatically.") },
        { QStringLiteral("How do I compare servers?"),
            QStringLiteral("In the Marketplace tab, tap the compare icon in the header. Select 2-3 "
                           "servers, then tap \"Compare\" to see a side-by-side comparison of "
                           "specs, pricing, and reliability.") },
        { QStringLiteral("What does reliability % mean?"),
            QStringLiteral("Reliability shows the server's uptime history. Higher percentages mean "
                           "the server has been consistently available and responsive.") },
        { QStringLiteral("How do I deposit funds?"),
            QStringLiteral("Go to the Wallet tab to see your deposit addresses for MEXAL and BTC. "
                           "Copy the address and send funds from your external wallet.") },
    };
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Page

AboutScreen::AboutScreen(QWidget* parent)
    : QWidget(parent)
    , _scroll(new QScrollArea(this))
    , _header(new CollapsingHeader(this))
{
    setObjectName(QStringLiteral("aboutScreen"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(background);

    // The content follows the viewport's width, so the labels wrap to the window and the page
    // needs no sideways scrolling to show them.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    useThinScrollBars(_scroll);
    // buildContent also sets _contentLayout, which the viewport's resize handling uses. It has to
    // run before the event filter is installed on the viewport further down.
    _scroll->setWidget(buildContent());
    connect(
        _scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &AboutScreen::followScroll);
    connect(_header->backButton(), &QToolButton::clicked, this, [this] {
        // Looked up at the click rather than stored, since the page may not sit inside a navigator
        // yet while it is being built. With none above it, the button does nothing.
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    // A wheel over the header scrolls the list underneath.
    _header->installEventFilter(this);
    // Header and list are overlapping siblings. Raising the header keeps it on top without relying
    // on the order in which the two are created.
    _header->raise();
    // The header spans the list's viewport, leaving the scroll bar free.
    _scroll->viewport()->installEventFilter(this);
    // Gives the header its first geometry; otherwise it would keep a default one until the first
    // scroll or resize.
    followScroll();
}

// Meant to run once for a page: besides making the widgets it appends to _sectionTitles, _links
// and _faq, so a second call would leave duplicate entries and pointers to the earlier widgets.
QWidget* AboutScreen::buildContent()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    _contentLayout = column;
    // The header lies over the list, so the top margin reserves its full expanded height plus a
    // 16-pixel gap. The resize handling in eventFilter sets these margins again and has to use the
    // same top and bottom values.
    column->setContentsMargins(16, expandedHeaderHeight + 16, 16, 24);
    column->setSpacing(16);

    // Adds a card at the end of the column and records its title, so the order of the calls below
    // is both the order on the page and the order in _sectionTitles.
    auto section = [this, column](const QString& glyph, const QString& title) {
        auto* card = new AboutSection(glyph, title);
        _sectionTitles.append(title);
        column->addWidget(card);
        return card;
    };

    AboutSection* about = section(QStringLiteral("info"), QStringLiteral("About Tavrino"));
    about->add(
        styledText(QStringLiteral("Tavrino is a mobile client for the MexalNet GPU marketplace. "
                                  "Browse, compare, and rent GPU servers for AI training, "
                                  "inference, and other compute workloads."),
            ThemeTextStyle::textCaption().withLineHeight(1.5).withColor(TavrinoColors::white60())));
    about->add(infoRow(QStringLiteral("Version"), versionText));
    about->add(infoRow(QStringLiteral("Platform"), QStringLiteral("Qt (Cross-platform)")));
    about->add(infoRow(QStringLiteral("API"), QStringLiteral("MexalNet WebAPI")));

    AboutSection* links = section(QStringLiteral("link"), QStringLiteral("Links"));
    // The arguments are glyph, title, visible subtitle and address. Only the address is opened, so
    // a subtitle can be a host name, a handle or plain words.
    const QList<LinkTile*> tiles {
        new LinkTile(QStringLiteral("globe"), QStringLiteral("MexalNet Website"),
            ServiceHosts::webDomain(), ServiceHosts::webUrl(QStringLiteral("/")).toString()),
        new LinkTile(QStringLiteral("file-text"), QStringLiteral("API Documentation"), docsHost(),
            QStringLiteral("https://") + docsHost() + QLatin1Char('/')),
        new LinkTile(QStringLiteral("messages-square"), QStringLiteral("Discord Community"),
            QStringLiteral("Join the discussion"), discordInvite),
        new LinkTile(QStringLiteral("at-sign"), QStringLiteral("Twitter / X"), xHandle, xProfile),
        new LinkTile(QStringLiteral("send"), QStringLiteral("Telegram"),
            QStringLiteral("MexalNet group"), telegramGroup),
    };
    for (LinkTile* tile : tiles) {
        links->add(tile);
        _links.append(tile);
        // The tile is captured as a plain pointer, which is valid whenever this runs because the
        // tile itself is the sender of the signal.
        connect(tile, &LinkTile::clicked, this, [this, tile] { _openUrl(tile->link()); });
    }

    AboutSection* faq = section(QStringLiteral("circle-help"), QStringLiteral("FAQ"));
    for (const Question& entry : questions()) {
        auto* item = new FaqItem(entry.question, entry.answer);
        faq->add(item);
        _faq.append(item);
    }

    AboutSection* changes
        = section(QStringLiteral("history"), QStringLiteral("What's New in v0.6.0"));
    changes->add(changelogItem(QStringLiteral("0.6.0"),
        { QStringLiteral("Passcode app lock — protect the app with a passcode"),
            QStringLiteral("Smart search suggestions with GPU model auto-complete"),
            QStringLiteral("Stable Diffusion & Text Generation quick deploy templates"),
            QStringLiteral("Enhanced favorites with sort and price drop badges"),
            QStringLiteral("Server comparison winner summary"),
            QStringLiteral("Fast Net filter preset for high-bandwidth servers") }));
    changes->add(changelogItem(QStringLiteral("0.5.0"),
        { QStringLiteral("Marketplace with search, filter, and GPU presets"),
            QStringLiteral("Server comparison (2-3 servers side by side)"),
            QStringLiteral("Favorites with price tracking"),
            QStringLiteral("Quick Deploy templates (Ollama, ComfyUI, Jupyter)"),
            QStringLiteral("Shimmer loading, Hero transitions, animations"),
            QStringLiteral("About & Help screen") }));

    AboutSection* tips = section(QStringLiteral("keyboard"), QStringLiteral("Tips"));
    tips->add(tipItem(QStringLiteral("heart"),
        QStringLiteral("Tap the heart icon on any server card to save it to your favorites.")));
    tips->add(tipItem(QStringLiteral("arrow-left-right"),
        QStringLiteral("Use comparison mode to evaluate up to 3 servers side by side.")));
    tips->add(tipItem(QStringLiteral("search"),
        QStringLiteral("Search by GPU name, CPU, server ID, or country code.")));
    tips->add(tipItem(QStringLiteral("bell"),
        QStringLiteral("The notification bell shows alerts when your order status changes.")));
    tips->add(tipItem(QStringLiteral("rocket"),
        QStringLiteral("Quick Deploy lets you launch Ollama, Jupyter, or ComfyUI in one tap.")));
    tips->add(tipItem(QStringLiteral("grid-3x3"),
        QStringLiteral("Enable the passcode app lock in Settings to protect your account with a "
                       "passcode.")));

    column->addSpacing(8);
    auto* builtFor = new QHBoxLayout;
    builtFor->setSpacing(8);
    // Equal stretches on both sides hold the dot and the text together in the middle of the
    // column.
    builtFor->addStretch(1);
    auto* dot = new QWidget;
    dot->setFixedSize(6, 6);
    dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 3px;")
                           .arg(TavrinoTheme::css(TavrinoColors::accent())));
    builtFor->addWidget(dot, 0, Qt::AlignVCenter);
    builtFor->addWidget(styledText(QStringLiteral("Built for MexalNet"),
        ThemeTextStyle::textSmall().withSize(12).withColor(TavrinoColors::white20())));
    builtFor->addStretch(1);
    column->addLayout(builtFor);
    auto* lastLine = styledText(QStringLiteral("Made with Qt, for Linux, macOS and Windows"),
        ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::white10()));
    lastLine->setAlignment(Qt::AlignHCenter);
    column->addWidget(lastLine);
    // When the window is taller than the content, this takes the spare height; without it the
    // layout would spread that height over the cards.
    column->addStretch(1);
    return content;
}

// The entry animation belongs to the first show only. A page that is hidden and shown again
// appears at once, because _faded stays set.
void AboutScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_faded)
        return;
    _faded = true;
    playEntryAnimation(this, fadeMs, 1.0, 1.0);
}

void AboutScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The page has no layout, since the header has to overlap the list, so the scroll area is
    // sized by hand. This may resize the viewport too, in which case eventFilter updates the
    // margins before the header is placed again.
    _scroll->setGeometry(rect());
    followScroll();
}

bool AboutScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _header && event->type() == QEvent::Wheel) {
        // The viewport is where a scroll area receives its wheel events. Returning true afterwards
        // ends the header's own handling, so one turn of the wheel is not processed twice.
        QCoreApplication::sendEvent(_scroll->viewport(), event);
        return true;
    }
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) {
        // The cards keep a readable width in a wide window, centred.
        const int side = std::max(16, (_scroll->viewport()->width() - contentMaxWidth) / 2);
        // In a viewport 1000 wide each side gets (1000 - 720) / 2 = 140, leaving 720 for the
        // cards. At 740 the sum gives 10, so the minimum of 16 applies and the cards are 708 wide.
        _contentLayout->setContentsMargins(side, expandedHeaderHeight + 16, side, 24);
        followScroll();
    }
    // A resize is only observed here: the base class returns false, so the viewport still handles
    // the event itself.
    return QWidget::eventFilter(watched, event);
}

// The header loses one pixel of height for each pixel scrolled until it reaches the collapsed
// height, and stays there. It depends on the scroll position and on the viewport's width, so each
// handler that sees one of these change has to call it.
void AboutScreen::followScroll()
{
    const int scrolled = _scroll->verticalScrollBar()->value();
    _header->setGeometry(0, 0, _scroll->viewport()->width(),
        std::max(collapsedHeaderHeight, expandedHeaderHeight - scrolled));
}

void AboutScreen::_openUrl(const QString& link)
{
    // The answer does not matter here: a link that does not open shows nothing.
    runDetached(safeLaunchUrl(link));
}

// ---------------------------------------------------------------------------------------------
// Header

CollapsingHeader::CollapsingHeader(QWidget* parent)
    : QWidget(parent)
    , _back(new QToolButton(this))
{
    setProperty("clipsChildren", true);
    _back->setIcon(TavrinoIcons::icon(QStringLiteral("arrow-left"), TavrinoColors::white70(), 22));
    _back->setIconSize(QSize(22, 22));
    _back->setFixedSize(40, 40);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setToolTip(QStringLiteral("Back"));
    // The button shows only an icon, so this is the name a screen reader can announce.
    _back->setAccessibleName(QStringLiteral("Back"));
    // Centred by the collapsed height rather than the current one, so the button stays in place
    // while the header shrinks and sits in the middle of the bar at the end.
    _back->move(8, (AboutScreen::collapsedHeaderHeight - 40) / 2);
}

QString CollapsingHeader::versionTag() { return QStringLiteral("v") + versionText; }

// Draws from the current height alone and keeps no scroll state. The order matters: the glow
// first, then the mark, name and version, which fade out, and last the bar colour, which covers
// both as it becomes opaque.
void CollapsingHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The expanded height has to be greater than the collapsed one, because their difference is
    // the divisor below.
    const int full = AboutScreen::expandedHeaderHeight;
    const int bar = AboutScreen::collapsedHeaderHeight;
    // 1 with the list at its start, 0 once collapsed to the bar.
    const double open = std::clamp(double(height() - bar) / double(full - bar), 0.0, 1.0);

    // The expanded area, moving up at half the scroll speed.
    const double shift = (height() - full) / 2.0;
    // The area keeps the full expanded height and slides up instead of being squeezed: when the
    // header is 60 pixels shorter than its full height, shift is -30.
    const QRectF area(0, shift, width(), full);
    const double shorter = std::min(area.width(), area.height());
    // The centre lies at 65 % of the area's height (0.5 + 0.3 / 2). The last stop is the page
    // background, and a gradient continues its last colour beyond the radius, so the glow ends
    // without an edge.
    QRadialGradient glow(
        QPointF(area.center().x(), area.center().y() + 0.3 * area.height() / 2), 1.2 * shorter);
    glow.setColorAt(0, TavrinoColors::warmGlow());
    glow.setColorAt(1, TavrinoColors::pageBackground());
    painter.fillRect(rect(), glow);

    painter.save();
    // Fades faster than the header closes: open at 1 gives 1, at 0.5 gives 0.3, and from about
    // 0.29 down gives 0. The name and version are therefore gone before the bar reaches its final
    // height.
    painter.setOpacity(std::clamp(open * 1.4 - 0.4, 0.0, 1.0));
    constexpr double mark = 76;
    const QFont nameFont = ThemeTextStyle::textH1().withSize(24).withWeight(800).font();
    const QFont pillFont = ThemeTextStyle::textSmall().withSize(12).withWeight(600).font();
    const QString pillText = versionTag();
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF pillMetrics(pillFont);
    const double pillHeight = pillMetrics.height() + 6;
    // The sum of everything stacked below, gaps included. The steps that advance y use the same 12
    // and 8, so a change to one of them belongs here as well or the group is no longer centred.
    const double columnHeight = mark + 12 + nameMetrics.height() + 8 + pillHeight;
    // Centres the group in the area and then lowers it by 8 pixels.
    double y = area.top() + (area.height() - columnHeight) / 2 + 8;
    const double centreX = area.center().x();

    const QRectF circle(centreX - mark / 2, y, mark, mark);
    QLinearGradient faint(circle.topLeft(), circle.bottomRight());
    faint.setColorAt(0, TavrinoColors::withAlpha(TavrinoColors::accent(), 38));
    faint.setColorAt(1, TavrinoColors::withAlpha(TavrinoColors::accentRed(), 13));
    painter.setBrush(faint);
    painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::accent(), 30), 2));
    // Half of the 2-pixel pen falls outside the path, so the inset of 1 keeps the ring within the
    // mark's square.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    TavrinoIcons::paint(&painter,
        QRectF(circle.center().x() - 20, circle.center().y() - 20, 40, 40), QStringLiteral("zap"),
        QBrush(TavrinoColors::accentGradient()));
    y += mark + 12;

    painter.setFont(nameFont);
    painter.setPen(TavrinoColors::white());
    painter.drawText(
        QRectF(0, y, width(), nameMetrics.height()), Qt::AlignCenter, QStringLiteral("Tavrino"));
    y += nameMetrics.height() + 8;

    // The extra 20 leaves 10 pixels on each side of the text; the corner radius of half the height
    // then makes the ends round.
    const double pillWidth = pillMetrics.horizontalAdvance(pillText) + 20;
    const QRectF pill(centreX - pillWidth / 2, y, pillWidth, pillHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::white5());
    painter.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    painter.setFont(pillFont);
    painter.setPen(TavrinoColors::white40());
    painter.drawText(pill, Qt::AlignCenter, pillText);
    // Restores full opacity. With the faded value still in force the bar fill below would vanish
    // just when the header has collapsed.
    painter.restore();

    // The bar colour takes over as the header collapses.
    QColor barFill = TavrinoColors::bar();
    // Replaces the colour's own alpha: 0 when fully open, 1 when collapsed, which hides the glow
    // completely. The back button is a child widget, painted after this, and so remains visible.
    barFill.setAlphaF(float(1.0 - open));
    painter.fillRect(rect(), barFill);
}

// ---------------------------------------------------------------------------------------------
// Link tile

LinkTile::LinkTile(const QString& glyph, const QString& title, const QString& subtitle,
    QString link, QWidget* parent)
    : QAbstractButton(parent)
    , _link(std::move(link))
    , _title(styledText(
          title, ThemeTextStyle::textCaption().withWeight(500).withColor(TavrinoColors::white())))
    , _subtitle(styledText(
          subtitle, ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::white40())))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    // This text is not drawn, because paintEvent paints only the background and the visible title
    // is the label.
    setText(title);
    // One line each keeps the tiles equally tall; the labels shorten a text that is too long
    // instead of wrapping it.
    _title->setMaxLines(1);
    _subtitle->setMaxLines(1);
    // The labels cover much of the tile, so they let the mouse through and a press on the text
    // reaches the button beneath.
    for (QWidget* label : { static_cast<QWidget*>(_title), static_cast<QWidget*>(_subtitle) })
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(new GlyphView(glyph, TavrinoColors::accent(), 18));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    row->addLayout(column, 1);
    row->addWidget(new GlyphView(QStringLiteral("external-link"), TavrinoColors::white20(), 14));
}

QString LinkTile::title() const { return _title->text(); }
QString LinkTile::subtitle() const { return _subtitle->text(); }

QSize LinkTile::sizeHint() const { return layout()->sizeHint(); }

void LinkTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(underMouse() ? TavrinoColors::white10() : TavrinoColors::white5());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---------------------------------------------------------------------------------------------
// Question

namespace {
// Shared by the methods that measure an item and the one that places its parts, so both change
// together. The text column starts at 14 + 16 + 10 = 40.
constexpr int faqPadding = 14;
constexpr int faqGlyph = 16;
constexpr int faqChevron = 18;
constexpr int faqGap = 10;
constexpr int faqAnswerGap = 8;
} // namespace

FaqItem::FaqItem(const QString& question, const QString& answer, QWidget* parent)
    : QAbstractButton(parent)
    , _expandController(new QVariantAnimation(this))
    , _glyph(new GlyphView(QStringLiteral("circle-help"), TavrinoColors::white40(), faqGlyph, this))
    , _question(new ElidedLabel(question,
          ThemeTextStyle::textCaption().withSize(13).withWeight(600).withColor(
              TavrinoColors::white70()),
          0, this))
    , _chevron(
          new GlyphView(QStringLiteral("chevron-down"), TavrinoColors::white20(), faqChevron, this))
    , _answerArea(new QWidget(this))
    , _answer(new ElidedLabel(answer,
          ThemeTextStyle::textSmall().withSize(12).withLineHeight(1.5).withColor(
              TavrinoColors::white40()),
          0, _answerArea))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(question);
    setText(question);
    // Not Fixed: a fixed height would cap the box at its hint for one width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the parent layout would take the height from sizeHint and not ask for the
    // one that fits the real width, and wrapped text would be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _question->setAttribute(Qt::WA_TransparentForMouseEvents);
    _answerArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    _answerArea->setProperty("clipsChildren", true);
    // Hidden until setProgress raises the openness above 0.
    _answerArea->hide();

    // The animation runs evenly from 0 to 1 and the easing is applied in setProgress. That way
    // _progress stays a share of the elapsed time, which lets _toggle turn it back into a
    // position.
    _expandController->setStartValue(0.0);
    _expandController->setEndValue(1.0);
    connect(_expandController, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setProgress(value.toDouble()); });
    connect(this, &QAbstractButton::clicked, this, &FaqItem::_toggle);
    render();
}

QString FaqItem::question() const { return _question->text(); }
QString FaqItem::answer() const { return _answer->text(); }

// The new state and its colours apply at once; only the height and the chevron follow over time. A
// click during the animation turns it round from where it is.
void FaqItem::_toggle()
{
    _isExpanded = !_isExpanded;
    render();
    const int duration = UiTiming::scaled(expandMs);
    // Stopped before either path below, so a run still in progress cannot overwrite the final
    // state set directly or clash with the new direction.
    _expandController->stop();
    // With no duration there is nothing to animate, so the end state is set in one step.
    if (duration == 0) {
        setProgress(_isExpanded ? 1.0 : 0.0);
        return;
    }
    // From wherever the answer is now, the remaining share of 250 ms.
    _expandController->setDirection(
        _isExpanded ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    _expandController->setDuration(duration);
    // Read before start(), which jumps to one end and can change _progress through valueChanged.
    // At 0.6 of 250 ms this is 150: opening then takes the remaining 100 ms, closing runs back
    // over 150 ms.
    const int at = int(std::lround(_progress * duration));
    _expandController->start();
    // Has to follow start(), because starting a stopped animation resets the time to the
    // beginning, or to the end when it runs backward.
    _expandController->setCurrentTime(at);
}

void FaqItem::setProgress(double progress)
{
    _progress = std::clamp(progress, 0.0, 1.0);
    // The curve is quick at first and slow at the end: progress 0.5 gives an openness of 1 - 0.5³
    // = 0.875, which turns the chevron by 157.5 degrees.
    _openness = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(_progress);
    _chevron->setRotation(180.0 * _openness);
    _answerArea->setVisible(_openness > 0.0);
    placeChildren();
    // Tells the parent layout that the height has changed. Without it the item would keep its old
    // box and the opened answer would be cut off.
    updateGeometry();
    update();
}

void FaqItem::render()
{
    _glyph->setBrush(_isExpanded ? TavrinoColors::accent() : TavrinoColors::white40());
    _chevron->setBrush(_isExpanded ? TavrinoColors::accent() : TavrinoColors::white20());
    _question->setTextStyle(ThemeTextStyle::textCaption().withSize(13).withWeight(600).withColor(
        _isExpanded ? TavrinoColors::white() : TavrinoColors::white70()));
    update();
}

// The question gets what the glyph, the chevron, two gaps and the padding leave: 360 - 28 - 16 -
// 18 - 20 = 278. The lower limit of 1 keeps the width positive in a very narrow item, and the
// chevron sets the least height.
int FaqItem::headerHeight(int width) const
{
    const int questionWidth
        = std::max(1, width - 2 * faqPadding - faqGlyph - faqChevron - 2 * faqGap);
    return std::max(faqChevron, _question->heightForWidth(questionWidth));
}

// Nothing is kept free for the chevron here, so the answer is wider than the question: 360 - 28 -
// 16 - 10 = 306. placeChildren arrives at the same width from the other side.
int FaqItem::answerHeight(int width) const
{
    const int answerWidth = std::max(1, width - 2 * faqPadding - faqGlyph - faqGap);
    return _answer->heightForWidth(answerWidth);
}

int FaqItem::heightForWidth(int width) const
{
    // The gap above the answer scales with it, so a closed item has no leftover space. With a
    // header of 20, an answer of 40 and an openness of 0.5 the total is 28 + 20 + 24 = 72.
    const double open = _openness * (faqAnswerGap + answerHeight(width));
    return 2 * faqPadding + headerHeight(width) + int(std::lround(open));
}

QSize FaqItem::sizeHint() const
{
    // A nominal width to have some height to report; a layout that honours height-for-width asks
    // again with the real one.
    const int width = 360;
    return QSize(width, heightForWidth(width));
}

// The width leaves 40 pixels for the question, 122 in all. The height is measured at a very large
// width, where the texts wrap least and the result is therefore smallest.
QSize FaqItem::minimumSizeHint() const
{
    // Layouts ask for the height at the real width; the minimum must not exceed it.
    return QSize(2 * faqPadding + faqGlyph + faqChevron + 2 * faqGap + 40, heightForWidth(4000));
}

void FaqItem::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The item has no layout, so its parts have to be placed again for each new size.
    placeChildren();
}

void FaqItem::placeChildren()
{
    const int w = width();
    const int header = headerHeight(w);
    const int questionX = faqPadding + faqGlyph + faqGap;
    const int questionWidth = std::max(1, w - questionX - faqGap - faqChevron - faqPadding);
    const int questionHeight = _question->heightForWidth(questionWidth);
    // The glyph and the chevron sit level with the question's first line.
    const int firstLine = std::max(faqChevron, _question->heightForWidth(100000));
    _glyph->move(faqPadding, faqPadding + (firstLine - faqGlyph) / 2);
    // A question lower than the chevron is centred on that first line: at 16 high against 18 it
    // moves down by 1. A wrapped one is taller, so it starts at the padding and grows downward.
    _question->setGeometry(questionX,
        faqPadding + (firstLine > questionHeight ? (firstLine - questionHeight) / 2 : 0),
        questionWidth, questionHeight);
    _chevron->move(w - faqPadding - faqChevron, faqPadding + (firstLine - faqChevron) / 2);
    const int answerWidth = std::max(1, w - questionX - faqPadding);
    const int full = _answer->heightForWidth(answerWidth);
    // The same amount that heightForWidth adds for the answer, so the area ends one padding above
    // the bottom edge at each stage of the animation.
    const int shown = int(std::lround(_openness * (faqAnswerGap + full)));
    const int top = faqPadding + header;
    _answerArea->setGeometry(questionX, top, answerWidth, shown);
    // The answer keeps its full height while the area around it grows. A child is clipped to its
    // parent, so the text is uncovered line by line and does not wrap anew on each step.
    _answer->setGeometry(0, faqAnswerGap, answerWidth, full);
}

void FaqItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Follows the flag and not the openness, so border and tint switch at the click and a closing
    // item already looks closed while its answer is still sliding away.
    if (_isExpanded) {
        painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::accent(), 30), 1));
        painter.setBrush(TavrinoColors::withAlpha(TavrinoColors::accent(), 5));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrinoColors::white5());
    }
    painter.drawRoundedRect(box, 8, 8);
}
