#include "presentation/widgets/host/host_sheet_parts.h"

#include "presentation/kit/overlay_dialog.h"
#include "presentation/pages/settings_page_parts.h"
#include "presentation/styles/tavrino_colors.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace host_sheet {

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setText(text);
    return label;
}

void keepOnly(QLineEdit* field, std::function<bool(QChar)> keep)
{
    QObject::connect(field, &QLineEdit::textEdited, field, [field, keep](const QString& text) {
        QString kept;
        int cursor = field->cursorPosition();
        for (int i = 0; i < text.size(); ++i) {
            if (keep(text.at(i)))
                kept.append(text.at(i));
            else if (i < field->cursorPosition())
                --cursor;
        }
        if (kept != text) {
            field->setText(kept);
            field->setCursorPosition(std::max(0, cursor));
        }
    });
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
    auto* body = new settings_detail::MessageDialog(title, message, QStringLiteral("Cancel"),
        confirm, destructive ? TavrinoColors::error() : TavrinoColors::accent());
    OverlayDialogOptions dialogOptions;
    dialogOptions.background = TavrinoColors::raised();
    OverlayDialog* dialog = OverlayDialog::open(owner, body, dialogOptions);
    QObject::connect(body, &settings_detail::MessageDialog::cancelRequested, dialog,
        [dialog] { dialog->closeWith(false); });
    QObject::connect(body, &settings_detail::MessageDialog::actionRequested, dialog,
        [dialog] { dialog->closeWith(true); });
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    co_return answer && answer->metaType() == QMetaType::fromType<bool>() && answer->toBool();
}

} // namespace host_sheet
