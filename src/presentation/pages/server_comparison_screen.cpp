/*
 * Builds a comparison page once, in the constructor: a top bar that stays put, and below it a
 * scrolling body with a header card per server, sections of data rows and a summary of wins.
 * ServerComparison supplies the sections, the highlights and the win counts, and the build methods
 * turn them into widgets. One index ties the parts together: a cell's position, the numbers in a
 * row's highlights and a card in the summary refer to the server at the same place in _servers.
 * Nothing is refreshed afterwards, so a different list or rate needs a new page.
 */
#include "presentation/pages/server_comparison_screen.h"

#include "platform/ui/navigator.h"
#include "presentation/controllers/server_comparison.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns a box without a parent; the layout it is added to takes it over. The rule is scoped to
// the object name, so a border or background stays on the box and does not spread to the labels
// inside it. The name becomes part of a selector and must be a plain identifier. The css has to
// arrive with its colours already filled in, because the two-argument arg() replaces both places
// in one pass and does not look inside the inserted text.
QWidget* styled(const QString& name, const QString& css)
{
    auto* widget = new QWidget;
    widget->setObjectName(name);
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QStringLiteral("#%1 { %2 }").arg(name, css));
    return widget;
}

} // namespace

// The list is moved into _servers before the body runs, so everything below reads the member; the
// parameter may be empty by then. The order of the calls is the order on the page from top to
// bottom.
ServerComparisonScreen::ServerComparisonScreen(
    std::vector<MarketplaceServer> servers, double mexalUsd, QWidget* parent)
    : QWidget(parent)
    , _servers(std::move(servers))
    , _mexalUsd(mexalUsd)
{
    setObjectName(QStringLiteral("ServerComparisonScreen"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the page colour would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ServerComparisonScreen { background: %1; }")
                      .arg(TavrinoTheme::css(TavrinoColors::pageBackground())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());

    auto* scroll = new QScrollArea(this);
    useThinScrollBars(scroll);
    // Lets the body follow the width of the viewport. Without it the body would keep its own
    // preferred size and the stretched columns would not fill the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("comparisonBody"));
    // Lets the page colour through. The rule names the body alone, so the cards and marked cells
    // inside keep their own backgrounds.
    body->setStyleSheet(QStringLiteral("#comparisonBody { background: transparent; }"));
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(16, 16, 16, 24);
    rows->setSpacing(0);

    // The cards have no parent yet; buildRow puts them in a layout, which takes them over. They
    // are added in the order of _servers, which sets the column order for the page.
    QList<QWidget*> headers;
    for (const MarketplaceServer& server : _servers)
        headers.append(buildServerHeader(server));
    rows->addWidget(buildRow(headers));
    for (const ServerComparison::Section& section :
        ServerComparison::sections(_servers, _mexalUsd)) {
        rows->addSpacing(18);
        rows->addWidget(buildSectionHeader(section.title, section.icon));
        for (const ServerComparison::Row& row : section.rows)
            rows->addWidget(
                buildDataRow(row.label, row.cells, row.highlights, row.smallFont, row.valueColors));
    }
    rows->addSpacing(24);
    rows->addWidget(buildWinnerSummary());
    // Takes up the spare height when the content is shorter than the viewport, so the rows stay
    // together at the top and are not spread out.
    rows->addStretch(1);
    // The scroll area becomes the owner of the body here. The body already has its layout, which
    // QScrollArea needs in order to size and show it properly.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
}

// Also creates _back, so backButton() gives null until this has run; the constructor calls it
// before anything else can ask.
QWidget* ServerComparisonScreen::buildTopBar()
{
    QWidget* bar = styled(QStringLiteral("comparisonTopBar"),
        QStringLiteral("background: %1; border-bottom: 1px solid %2;")
            .arg(TavrinoTheme::css(TavrinoColors::bar()),
                TavrinoTheme::css(TavrinoColors::white5())));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(10);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("comparisonBack"));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setToolTip(QStringLiteral("Back"));
    _back->setIcon(TavrinoIcons::icon(QStringLiteral("arrow-left"), TavrinoColors::white(), 22));
    _back->setIconSize(QSize(22, 22));
    // Pops only while this page is the current one. Otherwise a click that arrives when another
    // page is on top would close that page instead. The null check covers a screen shown outside a
    // navigator, where the button does nothing.
    connect(_back, &QToolButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        if (navigator && navigator->currentPage() == this)
            navigator->pop();
    });
    row->addWidget(_back);
    row->addWidget(new GlyphView(QStringLiteral("git-compare"), TavrinoColors::accent(), 20));
    row->addWidget(plainLabel(QStringLiteral("Compare Servers"),
        ThemeTextStyle::textB2().withWeight(600).withColor(TavrinoColors::white())));
    QLabel* count = plainLabel(QString::number(_servers.size()) + QStringLiteral(" servers"),
        ThemeTextStyle::textSmall().withWeight(600).withColor(TavrinoColors::accent()));
    count->setObjectName(QStringLiteral("comparisonCount"));
    count->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 2px 10px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::accent(), 38))));
    row->addWidget(count, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return bar;
}

// Lays out the server headers. The left margin of 80 keeps free the space that buildDataRow gives
// to its label, so a change to one width needs the same change to the other. Each cell gets
// stretch 1, so the columns share the remaining width equally whatever they contain.
QWidget* ServerComparisonScreen::buildRow(const QList<QWidget*>& cells)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(80, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* cell : cells)
        layout->addWidget(cell, 1);
    return row;
}

// Builds one column head: an icon tile, the id and the GPU name. The card sets no width of its
// own; that comes from the stretch in buildRow.
QWidget* ServerComparisonScreen::buildServerHeader(const MarketplaceServer& server)
{
    QWidget* card = styled(QStringLiteral("serverHeader"),
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px;")
            .arg(TavrinoTheme::css(TavrinoColors::cardFill()),
                TavrinoTheme::css(TavrinoColors::white10())));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(6);
    QWidget* tile = styled(QStringLiteral("chipTile"),
        QStringLiteral("background: %1; border-radius: 10px;")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::accent(), 40))));
    tile->setFixedSize(36, 36);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new GlyphView(QStringLiteral("microchip"), TavrinoColors::accent(), 20),
        0, Qt::AlignCenter);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    QLabel* id = plainLabel(u'#' + QString::number(server.id()),
        ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white()));
    id->setAlignment(Qt::AlignCenter);
    column->addWidget(id);
    // The name goes through stripGpuVendorWords before it is measured, and may take two lines
    // before it is cut, since a column gets narrow with several servers.
    auto* name = new ElidedLabel(MarketplaceServer::stripGpuVendorWords(server.gpuName()),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white70()), 2);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    return card;
}

QWidget* ServerComparisonScreen::buildSectionHeader(const QString& title, const QString& icon)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 6);
    row->setSpacing(8);
    row->addWidget(new GlyphView(icon, TavrinoColors::accent(), 16));
    row->addWidget(plainLabel(title,
                       ThemeTextStyle::textB3().withWeight(700).withColor(TavrinoColors::white())),
        1);
    return header;
}

// Builds one labelled row with a cell per server. highlights holds column indexes, not values, and
// may name several columns or none. valueColors may be shorter than cells, or empty. With three
// cells, highlights {1} and one value colour, cell 0 takes that colour, cell 1 the success colour
// and cell 2 white.
QWidget* ServerComparisonScreen::buildDataRow(const QString& label, const QStringList& cells,
    const QList<int>& highlights, bool smallFont, const QList<QColor>& valueColors)
{
    QWidget* row = styled(QStringLiteral("dataRow"),
        QStringLiteral("border-bottom: 1px solid %1;")
            .arg(TavrinoTheme::css(TavrinoColors::white5())));
    // All data rows share one object name, so this property is what tells one row from another.
    row->setProperty("rowLabel", label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);
    // A label wraps onto a second line before it is cut.
    auto* name = new ElidedLabel(
        label, ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()), 2);
    name->setObjectName(QStringLiteral("rowLabel"));
    name->setFixedWidth(80);
    layout->addWidget(name);
    for (int i = 0; i < cells.size(); ++i) {
        const bool marked = highlights.contains(i);
        // The order of the tests matters: a highlight wins over a colour given for the value, and
        // the size check comes before the lookup, so a short valueColors list is never read past
        // its end.
        const QColor color = marked  ? TavrinoColors::success()
            : i < valueColors.size() ? valueColors[i]
                                     : TavrinoColors::white();
        TextStyle style
            = ThemeTextStyle::textCaption().withSize(smallFont ? 10 : 12).withColor(color);
        if (marked)
            style = style.withWeight(600);
        auto* cell = new QWidget;
        // The name decides whether the style rule below applies, so it must stay the same as the
        // selector in that rule. Cells that are not marked get no style sheet and show what lies
        // behind them.
        cell->setObjectName(marked ? QStringLiteral("bestCell") : QStringLiteral("cell"));
        cell->setProperty("marked", marked);
        if (marked) {
            cell->setAttribute(Qt::WA_StyledBackground);
            cell->setStyleSheet(QStringLiteral("#bestCell { background: %1; border-radius: 6px; }")
                                    .arg(TavrinoTheme::css(
                                        TavrinoColors::withAlpha(TavrinoColors::success(), 26))));
        }
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(6, 4, 6, 4);
        auto* text = new ElidedLabel(cells[i], style, 2);
        text->setAlignment(Qt::AlignHCenter);
        cellLayout->addWidget(text);
        // Equal stretch again, so a long value is elided inside its own column and does not push
        // the others aside.
        layout->addWidget(cell, 1);
    }
    return row;
}

// Builds a card per server with its number of wins. The winners come from the win counts and not
// from the servers, so the counts have to be worked out first.
QWidget* ServerComparisonScreen::buildWinnerSummary()
{
    QWidget* card = styled(QStringLiteral("winnerSummary"),
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 14px;")
            .arg(TavrinoTheme::css(TavrinoColors::cardFill()),
                TavrinoTheme::css(TavrinoColors::white10())));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new GlyphView(QStringLiteral("trophy"), TavrinoColors::warning(), 18));
    title->addWidget(
        plainLabel(QStringLiteral("Comparison Summary"),
            ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())),
        1);
    column->addLayout(title);

    const QList<int> wins = ServerComparison::winCounts(_servers);
    const QList<bool> winners = ServerComparison::winners(wins);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // wins, winners and _servers are read with the same index and only the length of wins is
    // checked, so all three need an entry for each server in the same order. The flags are read
    // one by one, so several cards can be winners: true, false, true gives the first and third the
    // winner's look.
    for (int i = 0; i < wins.size(); ++i) {
        const bool winner = winners[i];
        const QColor green = TavrinoColors::success();
        QWidget* server = styled(QStringLiteral("summaryCard"),
            winner ? QStringLiteral("background: %1; border: 1.5px solid %2; border-radius: 12px;")
                         .arg(TavrinoTheme::css(TavrinoColors::withAlpha(green, 26)),
                             TavrinoTheme::css(green))
                   : QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px;")
                         .arg(TavrinoTheme::css(TavrinoColors::white5()),
                             TavrinoTheme::css(TavrinoColors::white10())));
        server->setProperty("winner", winner);
        auto* lines = new QVBoxLayout(server);
        lines->setContentsMargins(10, 10, 10, 10);
        lines->setSpacing(4);
        if (winner)
            lines->addWidget(
                new GlyphView(QStringLiteral("trophy"), green, 18), 0, Qt::AlignHCenter);
        // The vector is indexed with an unsigned size while Qt's lists use a signed one, hence the
        // cast. The loop starts at 0, so the value is never negative.
        QLabel* id = plainLabel(u'#' + QString::number(_servers[size_t(i)].id()),
            ThemeTextStyle::textCaption().withWeight(600).withColor(
                winner ? green : TavrinoColors::white60()));
        id->setAlignment(Qt::AlignCenter);
        lines->addWidget(id);
        QLabel* count = plainLabel(QString::number(wins[i]) + QStringLiteral(" wins"),
            ThemeTextStyle::textSmall().withColor(winner ? green : TavrinoColors::white40()));
        count->setObjectName(QStringLiteral("winCount"));
        count->setAlignment(Qt::AlignCenter);
        lines->addWidget(count);
        // A winner's card has two more lines than the others, the trophy above and this pill
        // below. The cards still end up equally tall, because the horizontal layout stretches them
        // to the row's height.
        if (winner) {
            QLabel* best = plainLabel(QStringLiteral("BEST"),
                ThemeTextStyle::textSmall().withWeight(700).withColor(green));
            best->setObjectName(QStringLiteral("bestPill"));
            best->setAlignment(Qt::AlignCenter);
            best->setStyleSheet(
                QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 1px 8px; }")
                    .arg(TavrinoTheme::css(TavrinoColors::withAlpha(green, 40))));
            lines->addWidget(best, 0, Qt::AlignHCenter);
        }
        row->addWidget(server, 1);
    }
    column->addLayout(row);
    return card;
}
