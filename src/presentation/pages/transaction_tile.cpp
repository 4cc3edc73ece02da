/*
 * Builds one history row as a widget: a header that is there in both states and, when expanded,
 * the detail lines and perhaps an explorer button. The state is fixed at construction. A click on
 * the header only calls the callback it was given, and the owner must replace the tile to show the
 * other state. The list view paints collapsed rows itself from the same sizes, colours and badge
 * font, so a change to the header's look has to be made there too.
 */
#include "presentation/pages/transaction_tile.h"

#include "core/utils/display_text.h"
#include "core/utils/safe_launch.h"
#include "platform/async.h"
#include "presentation/controllers/transactions_controller.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/wrapping_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The label has no parent yet; it gets one when the layout it is added to belongs to a widget.
QLabel* tileLabel(const QString& text, const TextStyle& style)
{
    auto* widget = new QLabel(text);
    style.apply(widget);
    return widget;
}

// Makes the status pill. A status other than the two named falls to the third colour, and the
// background is the same colour at 15 percent. The list view's painter has the same three colours,
// so both must change together.
QWidget* statusBadge(const QString& status)
{
    const QColor colour = QColor::fromRgba(status == u"Success" ? 0xFF46CA93
            : status == u"Failed"                               ? 0xFFFF4444
                                                                : 0xFFFFB020);
    QColor tint = colour;
    tint.setAlphaF(0.15);
    auto* badge = new QLabel(status);
    badge->setTextFormat(Qt::PlainText);
    // The font of the painted rows, so a row keeps its badge when it opens.
    badge->setFont(TransactionTile::statusFont());
    // HexArgb keeps the alpha in the text: the tint for a failed row comes out as #26ff4444, and
    // the plain name would drop the 26 and give a solid block.
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2;"
                                        " border-radius: 6px; }")
                             .arg(colour.name(), tint.name(QColor::HexArgb)));
    badge->setAlignment(Qt::AlignCenter);
    const QFontMetrics metrics(badge->font());
    // Sized to the text with 6 on each side and 1 above and below, the same sums the painted rows
    // use.
    badge->setFixedSize(metrics.horizontalAdvance(status) + 12, metrics.height() + 2);
    return badge;
}

} // namespace

// Lays out the header first and returns there for a collapsed tile. Details are built only for an
// expanded one, so a collapsed tile has no explorer button and an empty list of detail labels.
TransactionTile::TransactionTile(
    const TransactionEntity& row, bool expanded, std::function<void()> onToggle, QWidget* parent)
    : QFrame(parent)
    , _onToggle(std::move(onToggle))
    , _expanded(expanded)
{
    setObjectName(QStringLiteral("transactionTile"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#transactionTile { background-color: %1; border: 1px solid %2;"
                       " border-radius: 12px; }")
            .arg(TavrinoColors::cardFill().name(), TavrinoColors::white10().name(QColor::HexArgb)));
    setCursor(Qt::PointingHandCursor);
    // One colour per row, shared by the icon, its faint square and the amount.
    const QColor accent = QColor::fromRgba(TransactionsController::_accentColor(row));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* square = new QWidget;
    square->setFixedSize(36, 36);
    square->setObjectName(QStringLiteral("tileIcon"));
    QColor faint = accent;
    // The accent at 15 percent opacity; the style sheet below needs the ARGB form of the name to
    // keep it.
    faint.setAlphaF(0.15);
    square->setAttribute(Qt::WA_StyledBackground);
    square->setStyleSheet(QStringLiteral("#tileIcon { background-color: %1; border-radius: 9px; }")
                              .arg(faint.name(QColor::HexArgb)));
    auto* squareLayout = new QHBoxLayout(square);
    squareLayout->setContentsMargins(0, 0, 0, 0);
    squareLayout->addWidget(
        new GlyphView(TransactionsController::categoryIcon(row.category), accent, 18), 0,
        Qt::AlignCenter);
    header->addWidget(square);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        tileLabel(TransactionsController::categoryTitle(row.category), ThemeTextStyle::textB4()));
    titles->addWidget(tileLabel(
        TransactionsController::_formatDate(row.completedAt), ThemeTextStyle::textSmall()));
    // The titles take the stretch, which pushes the amount, the badge and the chevron to the right
    // edge.
    header->addLayout(titles, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    _amount = plainLabel(TransactionsController::amountText(row),
        ThemeTextStyle::textMono().withColor(accent).withWeight(700));
    _amount->setAlignment(Qt::AlignRight);
    right->addWidget(_amount);
    // The cast holds because statusBadge() creates a QLabel, though it returns it as a QWidget.
    _status = static_cast<QLabel*>(statusBadge(row.statusLabel()));
    right->addWidget(_status, 0, Qt::AlignRight);
    header->addLayout(right);
    header->addWidget(new GlyphView(QStringLiteral("chevron-down"), TavrinoColors::white40(), 16));
    // The chevron is found as the header's last item, so nothing may be added to the header
    // between the line above and this one. Half a turn makes it point up.
    if (expanded)
        static_cast<GlyphView*>(header->itemAt(header->count() - 1)->widget())->setRotation(180);
    column->addLayout(header);

    if (!expanded)
        return;
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background-color: %1;")
                               .arg(TavrinoColors::white10().name(QColor::HexArgb)));
    column->addWidget(divider);
    for (const TransactionsController::DetailLine& line :
        TransactionsController::detailLines(row)) {
        // Recorded in display order, for detailLabels().
        _detailLabels.append(line.label);
        auto* detail = new QHBoxLayout;
        QLabel* name = tileLabel(line.label, ThemeTextStyle::textSmall());
        // One width for the names lines up the values in a column of their own.
        name->setFixedWidth(110);
        detail->addWidget(name);
        if (line.copyable) {
            // Addresses and hashes break anywhere: a narrow page would cut them.
            detail->addWidget(new WrappingText(line.value, ThemeTextStyle::textMono().withSize(12)),
                1, Qt::AlignVCenter);
        } else {
            QLabel* value = plainLabel(line.value, ThemeTextStyle::textCaption());
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            detail->addWidget(value, 1);
        }
        if (line.copyable) {
            auto* copy = new QToolButton;
            copy->setAutoRaise(true);
            copy->setIcon(TavrinoIcons::icon(QStringLiteral("copy"), TavrinoColors::white60(), 14));
            copy->setCursor(Qt::PointingHandCursor);
            // The line is captured by value: the loop's reference ends with the constructor, long
            // before a click.
            connect(copy, &QToolButton::clicked, this, [this, line] {
                // What goes to the clipboard is the value passed through copyable(), not the text
                // read back from the widget.
                QGuiApplication::clipboard()->setText(display_text::copyable(line.value));
                showSnackBar(this, line.label + u" copied"_qs, SnackBarKind::Success,
                    SnackBarDuration::OneSecond);
            });
            detail->addWidget(copy);
        }
        column->addLayout(detail);
    }
    // The button exists only for rows with a link; for the others explorerButton() stays null.
    if (const std::optional<QString> link = TransactionsController::explorerLink(row)) {
        _explorer = new QPushButton(QStringLiteral("View on explorer"));
        _explorer->setIcon(TavrinoIcons::leadingIcon(
            QStringLiteral("external-link"), TavrinoColors::accent(), 14));
        _explorer->setIconSize(QSize(22, 14));
        _explorer->setCursor(Qt::PointingHandCursor);
        _explorer->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent;"
                           " border: none; font-weight: 600; padding: 4px 0; }")
                .arg(TavrinoColors::accent().name()));
        // The handler holds its own copy of the address, since the optional is local to this
        // block.
        connect(_explorer, &QPushButton::clicked, this,
            [url = *link] { runDetached(safeLaunchUrl(url)); });
        column->addWidget(_explorer, 0, Qt::AlignLeft);
    }
}

// The single source of the badge's font: the badge widget and the list's painter both measure and
// draw with it, so their badges come out the same size.
QFont TransactionTile::statusFont()
{
    QFont font = ThemeTextStyle::textB3().font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Both texts are read back from the labels, so they are what the tile shows. The labels are made
// in either state and are not null.
QString TransactionTile::amountText() const { return _amount->text(); }
QString TransactionTile::statusText() const { return _status->text(); }

// Only the header toggles: the details hold selectable text and buttons.
static constexpr int tileHeaderHeight = 62;

// A left press at y 61 is taken, one at y 62 is not. An event that is not accepted goes on to the
// parent widget.
void TransactionTile::mousePressEvent(QMouseEvent* event)
{
    // Taking the press makes the release come here too.
    event->setAccepted(
        event->button() == Qt::LeftButton && event->position().y() < tileHeaderHeight);
}

void TransactionTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to be in the header as well, so dragging away cancels the click. The
    // rectangle test is needed because a release above the tile has a negative y, which passes the
    // height test. The callback may be empty and then nothing happens.
    if (event->button() == Qt::LeftButton && event->position().y() < tileHeaderHeight
        && rect().contains(event->position().toPoint()) && _onToggle)
        _onToggle();
}
