/*
 * Builds a question with two buttons and runs it as an awaitable yes or no. MessageDialog just
 * turns clicks into signals and knows nothing of the overlay around it. askToConfirm puts it in an
 * OverlayDialog, wires both signals to closeWith and suspends until the outcome arrives.
 */
#include "presentation/kit/message_dialog.h"

#include "presentation/kit/dialog_buttons.h"

#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

MessageDialog::MessageDialog(const QString& title, const QString& text, const QString& cancel,
    const QString& action, const QColor& actionColor, const QString& actionGlyph, QWidget* parent)
    : QWidget(parent)
    , _cancel(secondaryButton(cancel))
    , _action(plainButton(action))
{
    setObjectName(QStringLiteral("messageDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    QLabel* heading = wrappedPlainLabel(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(heading);
    column->addWidget(heading);
    auto* body = new QLabel;
    body->setObjectName(QStringLiteral("dialogText"));
    body->setWordWrap(true);
    // Plain format shows markup characters in the text literally instead of letting the label
    // detect rich text.
    body->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()).apply(body);
    body->setText(text);
    column->addWidget(body);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    _action->setProperty("variant", QStringLiteral("text"));
    // Coloured only while enabled, so that the theme's disabled look shows.
    _action->setStyleSheet(
        QStringLiteral("QPushButton:enabled { color: %1; }").arg(TavrinoTheme::css(actionColor)));
    if (!actionGlyph.isEmpty()) {
        _action->setIcon(TavrinoIcons::leadingIcon(actionGlyph, actionColor, 16, 6));
        // The icon is wider than its glyph: 16 pixels plus the gap of 6 passed above make 22.
        _action->setIconSize(QSize(22, 16));
    }
    actions->addWidget(_cancel);
    actions->addWidget(_action);
    column->addLayout(actions);
    connect(_cancel, &QPushButton::clicked, this, &MessageDialog::cancelRequested);
    connect(_action, &QPushButton::clicked, this, &MessageDialog::actionRequested);
}

// The strings are taken by value because the coroutine outlives the call that started it;
// references could dangle once it suspends.
QCoro::Task<bool> askToConfirm(
    QWidget* owner, QString title, QString text, QString action, ConfirmLook look)
{
    QPointer<QWidget> self(owner);
    auto* body = new MessageDialog(title, text, QStringLiteral("Cancel"), action,
        look.destructive ? TavrinoColors::error() : TavrinoColors::accent());
    OverlayDialogOptions options;
    if (look.background)
        options.background = *look.background;
    OverlayDialog* dialog = OverlayDialog::open(owner, body, options);
    QObject::connect(
        body, &MessageDialog::cancelRequested, dialog, [dialog] { dialog->closeWith(false); });
    QObject::connect(
        body, &MessageDialog::actionRequested, dialog, [dialog] { dialog->closeWith(true); });
    // The awaiter shares the outcome record, so the answer can still be read after the dialog has
    // been deleted.
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    // The owner may have died during the wait, and a dismissal leaves the answer empty, so both
    // are checked before the value is read. A result that is not a bool also counts as no.
    if (!self || !answer || answer->metaType() != QMetaType::fromType<bool>())
        co_return false;
    co_return answer->toBool();
}
