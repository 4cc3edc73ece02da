/*
 * Holds the parts that host dialogs and sheets share: an input filter, a failure-tolerant read of
 * a server's details, common sheet options, a confirmation prompt and a field that copies its
 * value when clicked. The functions keep no state of their own. CopyField holds one text for both
 * display and copying, and copy() chooses the clipboard route and shows a check mark for a limited
 * time.
 */
#include "presentation/widgets/host/host_sheet_parts.h"

#include "core/utils/clipboard_secret_guard.h"
#include "core/utils/display_text.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/styles/tavrino_colors.h"

#include "presentation/kit/elided_label.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace host_sheet {

// Reacts to textEdited, which Qt emits for user edits but not for setText(). The correction below
// therefore does not trigger the filter again, and text set by code is not filtered.
void keepOnly(QLineEdit* field, std::function<bool(QChar)> keep)
{
    QObject::connect(field, &QLineEdit::textEdited, field, [field, keep](const QString& text) {
        QString kept;
        int cursor = field->cursorPosition();
        // Each dropped character left of the cursor moves it back by one. Typing "a" inside "12"
        // gives "1a2" with the cursor at 2; "a" is dropped, leaving "12" with the cursor at 1.
        for (int i = 0; i < text.size(); ++i) {
            if (keep(text.at(i)))
                kept.append(text.at(i));
            else if (i < field->cursorPosition())
                --cursor;
        }
        // Unchanged text is left alone, because setText() would move the cursor to the end and
        // clear the undo history on every key press.
        if (kept != text) {
            field->setText(kept);
            field->setCursorPosition(std::max(0, cursor));
        }
    });
}

// Takes its arguments by value so they live in the coroutine and outlast the caller's widget. An
// exception becomes an empty result, so callers need no try block.
QCoro::Task<std::optional<HostServerConfig>> rereadDetail(
    std::shared_ptr<ServerManagementRepository> repo, HostServerConfig server)
{
    try {
        HostServerConfig read = co_await repo->fetchServerDetail(std::move(server));
        co_return read;
    } catch (...) {
        // The sheet says the latest could not be read.
    }
    co_return std::nullopt;
}

BottomSheetOptions options()
{
    BottomSheetOptions result;
    result.maxHeightFraction = 0.92;
    result.background = TavrinoColors::raised();
    result.cornerRadius = 20;
    return result;
}

QCoro::Task<bool> confirm(
    QWidget* owner, QString title, QString message, QString confirm, bool destructive)
{
    return askToConfirm(owner, std::move(title), std::move(message), std::move(confirm),
        { destructive, TavrinoColors::raised() });
}

CopyField::CopyField(QString label, QString value, const QString& icon, QWidget* parent,
    QColor iconColour, int copiedMs)
    : QWidget(parent)
    , _label(std::move(label))
    , _value(display_text::copyable(value))
    , _copiedMs(copiedMs)
    , _box(new QPushButton)
    , _mark(new QLabel)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(_label, ThemeTextStyle::textSmall()));
    _box->setCursor(Qt::PointingHandCursor);
    _box->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2;"
                                       " border-radius: 8px; padding: 0px; text-align: left; }")
                            .arg(TavrinoTheme::css(TavrinoColors::black()),
                                TavrinoTheme::css(TavrinoColors::white10())));
    auto* row = new QHBoxLayout(_box);
    row->setContentsMargins(10, 8, 10, 8);
    auto* lead = new QLabel;
    lead->setPixmap(TavrinoIcons::icon(icon, iconColour, 14).pixmap(14, 14));
    row->addWidget(lead, 0, Qt::AlignTop);
    // Shows the same cleaned _value that copy() uses, so the display and the clipboard agree even
    // where the text is elided.
    auto* text = new ElidedLabel(_value, ThemeTextStyle::textMono().withSize(12), 2);
    // Lets clicks on the text reach the button underneath, so the whole box copies.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    row->addWidget(_mark, 0, Qt::AlignTop);
    _box->setMinimumHeight(44);
    column->addWidget(_box);
    connect(_box, &QPushButton::clicked, this, &CopyField::copy);
    _render();
}

void CopyField::copy()
{
    // Values marked with setSecret(), such as the init token, go through the guard instead of
    // straight to the clipboard.
    if (_secret)
        ClipboardSecretGuard::application()->copy(_value);
    else
        QApplication::clipboard()->setText(_value);
    _copied = true;
    _render();
    showSnackBar(this, _label + u" copied", SnackBarKind::Success);
    // Passing this as the context cancels the callback if the field is destroyed before the time
    // is up.
    QTimer::singleShot(_copiedMs, this, [this] {
        _copied = false;
        _render();
    });
}

void CopyField::_render()
{
    _mark->setPixmap(TavrinoIcons::icon(_copied ? QStringLiteral("check") : QStringLiteral("copy"),
        _copied ? TavrinoColors::success() : TavrinoColors::white60(), 14)
                         .pixmap(14, 14));
}

} // namespace host_sheet
