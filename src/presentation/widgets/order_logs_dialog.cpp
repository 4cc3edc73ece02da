/*
 * Streams one order's log text and shows it in a read-only view with evenly spaced lines. Opening,
 * Refresh and a change of tab all run _start, which clears the received text, replaces the session
 * and starts the wait timer. Each text from the session goes through _onLogs to _render, which
 * picks one of three body pages: spinner, log view or empty note. A text that differs from the one
 * in the view is then inserted piece by piece, the first piece at once and the rest from a
 * zero-interval timer.
 */
#include "presentation/widgets/order_logs_dialog.h"

#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The plain-text layout sets its lines at the font's own spacing and ignores a block's line
// height; this one puts every line on a fixed pitch, the text centred in it, and makes each block
// that many pitches tall.
class PitchedLayout : public QPlainTextDocumentLayout {
public:
    PitchedLayout(QTextDocument* document, qreal pitch)
        : QPlainTextDocumentLayout(document)
        , _pitch(pitch)
    {
    }

    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        QRectF box = QPlainTextDocumentLayout::blockBoundingRect(block);
        QTextLayout* layout = block.layout();
        const int lines = layout ? layout->lineCount() : 0;
        // Hidden blocks keep the base result, and lineAt(0) below needs at least one line.
        if (!block.isVisible() || lines == 0)
            return box;
        // The box is the lines' extent plus the document margins; only the lines change.
        const qreal content = layout->boundingRect().bottom();
        // Lines taller than the pitch start at 0 rather than above the block.
        const qreal lead = std::max<qreal>(0, (_pitch - layout->lineAt(0).height()) / 2);
        // A block laid out afresh has its first line at the top.
        if (std::abs(layout->lineAt(0).y() - lead) > 0.01) {
            for (int i = 0; i < lines; ++i) {
                QTextLine line = layout->lineAt(i);
                line.setPosition(QPointF(line.x(), lead + i * _pitch));
            }
        }
        // Both box and content were measured before the lines moved, so their difference is just
        // the margin, whether or not this call moved anything.
        box.setHeight(box.height() - content + lines * _pitch);
        return box;
    }

private:
    qreal _pitch;
};

// The button shows only an icon, so the tip also serves as its accessible name. It has no parent
// until a layout takes it in.
QToolButton* logsHeaderButton(const QString& glyph, const QString& tip)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(TavrinoIcons::icon(glyph, TavrinoColors::white60(), 18));
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

OrderLogsDialog::OrderLogsDialog(
    Order order, std::shared_ptr<HttpOrdersRepository> repository, bool container, QWidget* parent)
    : QWidget(parent)
    , _order(std::move(order))
    , _repository(std::move(repository))
    , _container(container)
    , _waitTimer(new QTimer(this))
    , _containerTab(new ChipButton(QStringLiteral("Container")))
    , _deploymentTab(new ChipButton(QStringLiteral("Deployment")))
    , _refresh(logsHeaderButton(QStringLiteral("refresh-cw"), QStringLiteral("Refresh")))
    , _close(logsHeaderButton(QStringLiteral("x"), QStringLiteral("Close")))
    , _body(new QStackedWidget)
    , _view(new QPlainTextEdit)
    , _layoutTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("orderLogsDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new GlyphView(QStringLiteral("terminal"), TavrinoColors::accent(), 20));
    auto* title = new QLabel(QStringLiteral("Logs · Order #") + QString::number(_order.id));
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(title);
    head->addWidget(title, 1);
    head->addWidget(_refresh);
    head->addWidget(_close);
    column->addLayout(head);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    tabs->addWidget(_containerTab);
    tabs->addWidget(_deploymentTab);
    tabs->addStretch(1);
    column->addLayout(tabs);

    _body->setObjectName(QStringLiteral("logsBody"));
    _body->setAttribute(Qt::WA_StyledBackground);
    _body->setStyleSheet(QStringLiteral("QStackedWidget#logsBody { background-color: %1;"
                                        " border-radius: 10px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::pageBackground())));
    auto* spinnerPage = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new ProgressRing(22, TavrinoColors::accent()), 0, Qt::AlignCenter);
    // The order of the pages matters: _render and bodyState count on 0 for the spinner, 1 for the
    // log view and 2 for the empty note.
    _body->addWidget(spinnerPage);

    QFont mono = ThemeTextStyle::textMono().font();
    mono.setPointSize(11);
    // Lines 1.4 times the font's size apart.
    auto* document = new QTextDocument(_view);
    // QPlainTextEdit accepts only a document whose layout derives from QPlainTextDocumentLayout,
    // so this must come before setDocument. The pitch is fixed here from the same font the view
    // gets below; another font would need a new layout.
    document->setDocumentLayout(new PitchedLayout(document, linePitch(mono)));
    _view->setDocument(document);
    _view->setObjectName(QStringLiteral("logView"));
    _view->setReadOnly(true);
    _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _view->setFrameShape(QFrame::NoFrame);
    useThinScrollBars(_view);
    _view->setFont(mono);
    _view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1;"
                                        " padding: 8px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::white70())));
    _body->addWidget(_view);

    auto* empty = new QLabel(QStringLiteral("No logs available yet"));
    empty->setObjectName(QStringLiteral("emptyLogs"));
    empty->setAlignment(Qt::AlignCenter);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white40()).apply(empty);
    _body->addWidget(empty);
    column->addWidget(_body, 1);

    // Fires once per turn of the event loop until _layOutPiece stops it.
    _layoutTimer->setInterval(0);
    connect(_layoutTimer, &QTimer::timeout, this, &OrderLogsDialog::_layOutPiece);
    _waitTimer->setSingleShot(true);
    _waitTimer->setInterval(std::chrono::seconds(10));
    // Ends the spinner only; the session stays open, so a text that comes later still replaces the
    // empty note.
    connect(_waitTimer, &QTimer::timeout, this, [this] {
        if (_logs.isEmpty()) {
            _loading = false;
            _render();
        }
    });
    connect(_containerTab, &QAbstractButton::clicked, this, [this] { _switchType(true); });
    connect(_deploymentTab, &QAbstractButton::clicked, this, [this] { _switchType(false); });
    connect(_refresh, &QAbstractButton::clicked, this, &OrderLogsDialog::_start);
    connect(_close, &QAbstractButton::clicked, this, [this] {
        // Does nothing outside an overlay, or when the overlay is already closing, so a second
        // click does not dismiss it twice.
        if (OverlayDialog* dialog = OverlayDialog::of(this); dialog && !dialog->isClosing())
            dialog->dismiss();
    });
    // Opened on the next turn, so a test or caller can set the wait first.
    QTimer::singleShot(0, this, &OrderLogsDialog::_start);
    // Shows the spinner until _start runs, since _loading begins as true.
    _render();
}

OrderLogsDialog::~OrderLogsDialog()
{
    if (_session)
        _session->close();
}

OverlayDialog* OrderLogsDialog::open(QWidget* owner, const Order& order,
    std::shared_ptr<HttpOrdersRepository> repository, bool container)
{
    OverlayDialogOptions options;
    options.maxWidth = 720;
    options.background = TavrinoColors::bar();
    return OverlayDialog::open(
        owner, new OrderLogsDialog(order, std::move(repository), container), options);
}

void OrderLogsDialog::setWaitInterval(std::chrono::milliseconds wait)
{
    // If the wait is already running, QTimer begins it again with the new interval.
    _waitTimer->setInterval(wait);
}

void OrderLogsDialog::_start()
{
    _waitTimer->stop();
    _loading = true;
    _logs.clear();
    _render();
    if (_session) {
        // Closed now; deleted once control is back in the event loop.
        _session->close();
        // Released first, so that assigning the new session below does not delete the old one on
        // the spot.
        _session.release()->deleteLater();
    }
    // The callback may be called after the dialog is gone; the guarded pointer is then null and
    // the text is dropped.
    QPointer<OrderLogsDialog> self(this);
    _session = _repository->streamOrderLogs(
        _container,
        [self](const QString& text) {
            if (self)
                self->_onLogs(text);
        },
        _order.id);
    _waitTimer->start();
}

void OrderLogsDialog::_switchType(bool container)
{
    // A click on the tab already chosen keeps the running session and its text.
    if (container == _container)
        return;
    _container = container;
    _start();
}

void OrderLogsDialog::_onLogs(const QString& text)
{
    _waitTimer->stop();
    // Each text replaces the one before instead of being added to it. An empty one also ends the
    // loading and leads to the empty note.
    _logs = text;
    _loading = false;
    _render();
}

QString OrderLogsDialog::bodyState() const
{
    switch (_body->currentIndex()) {
    case 0:
        return QStringLiteral("spinner");
    case 1:
        return QStringLiteral("logs");
    default:
        return QStringLiteral("empty");
    }
}

void OrderLogsDialog::_render()
{
    _containerTab->setSelected(_container);
    _deploymentTab->setSelected(!_container);
    if (_loading) {
        _body->setCurrentIndex(0);
        return;
    }
    if (_logs.trimmed().isEmpty()) {
        _body->setCurrentIndex(2);
        return;
    }
    // _start clears _logs but not _shown, so when a refresh brings the same text again the filled
    // view is shown as it is.
    if (_shown != _logs) {
        // The view keeps its scroll position: it does not follow the end by itself.
        const int scrolled = _view->verticalScrollBar() ? _view->verticalScrollBar()->value() : 0;
        _shown = _logs;
        _laidOut = 0;
        _lineRun = 0;
        _view->clear();
        _layOutPiece();
        _view->verticalScrollBar()->setValue(scrolled);
    }
    _body->setCurrentIndex(1);
}

// Adds the next pieceLength characters to the end of the view. A text of 40000 goes in as 16384,
// 16384 and 7232: the first from _render, the others from the timer.
void OrderLogsDialog::_layOutPiece()
{
    const qsizetype end = std::min(_shown.size(), _laidOut + pieceLength);
    QString piece;
    piece.reserve(end - _laidOut + (end - _laidOut) / blockLength + 1);
    for (qsizetype i = _laidOut; i < end; ++i) {
        const QChar c = _shown.at(i);
        if (c == u'\n') {
            // _lineRun lasts from piece to piece, so a long line is also counted correctly across
            // their border. A line of 5000 characters becomes blocks of 2048, 2048 and 904, while
            // one of exactly 2048 gets no extra break, as its own newline resets the count. A low
            // surrogate never starts a block, which keeps a pair together at the cost of one
            // character more. The breaks go into the view only, not into _logs.
            _lineRun = 0;
        } else if (_lineRun >= blockLength && !c.isLowSurrogate()) {
            piece += u'\n';
            _lineRun = 0;
        }
        if (c != u'\n')
            ++_lineRun;
        piece += c;
    }
    QTextCursor cursor(_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(piece);
    _laidOut = end;
    if (isLaidOut())
        _layoutTimer->stop();
    else if (!_layoutTimer->isActive())
        _layoutTimer->start();
}

int OrderLogsDialog::linePitch(const QFont& font)
{
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() is -1. A size
    // of 15 gives 21, and 16 gives 22.4, rounded to 22.
    return int(std::lround(1.4 * QFontInfo(font).pixelSize()));
}
