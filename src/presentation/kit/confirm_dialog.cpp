/*
 * Asks the user to confirm an action and yields the answer as a bool. The content is built first
 * and hands its two buttons back, the dialog is opened around it, and each button closes the
 * dialog with its own value. The coroutine sleeps on the dialog's result until then, and an end
 * without a value counts as a refusal.
 */
#include "presentation/kit/confirm_dialog.h"

#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both cancel and confirm must point to valid storage, as the new buttons are written through them
// without a check.
QWidget* confirmContent(const QString& title, const QString& message, const QString& confirmLabel,
    QPushButton** cancel, QPushButton** confirm)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("confirmDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    auto* glyph = new QLabel;
    glyph->setPixmap(TavrinoIcons::pixmap(QStringLiteral("triangle-alert"),
        TavrinoColors::warning(), 20, content->devicePixelRatioF()));
    heading->addWidget(glyph, 0, Qt::AlignTop);
    QLabel* titleLabel = wrappedPlainLabel(title);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(titleLabel);
    // The stretch gives the title the rest of the row, where it wraps while the glyph stays at the
    // top.
    heading->addWidget(titleLabel, 1);
    column->addLayout(heading);

    auto* body = new QLabel(message);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setWordWrap(true);
    // QLabel would otherwise guess the format and could render a message with tags in it as rich
    // text.
    body->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()).apply(body);
    column->addWidget(body);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    *cancel = secondaryButton(QStringLiteral("Cancel"));
    *confirm = plainButton(confirmLabel);
    (*cancel)->setObjectName(QStringLiteral("confirmCancel"));
    (*confirm)->setObjectName(QStringLiteral("confirmAction"));
    (*confirm)->setProperty("variant", QStringLiteral("text"));
    // Coloured only while enabled, so that the theme's disabled look shows.
    (*confirm)->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }")
                                  .arg(TavrinoTheme::css(TavrinoColors::warning())));
    actions->addWidget(*cancel);
    actions->addWidget(*confirm);
    column->addLayout(actions);
    return content;
}

} // namespace

// The strings are taken by value, so the coroutine's frame holds its own copies; owner is used
// only before the first suspension.
QCoro::Task<bool> showConfirmDialog(
    QWidget* owner, QString title, QString message, QString confirmLabel)
{
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
    QWidget* content = confirmContent(title, message, confirmLabel, &cancel, &confirm);
    OverlayDialog* dialog = OverlayDialog::open(owner, content);
    // The dialog is also the context object, so the connection ends with it and the lambda cannot
    // run on a deleted dialog.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(false); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(true); });
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    // Confirm gives true and Cancel false; an empty answer is false without toBool() being called.
    co_return answer && answer->toBool();
}
