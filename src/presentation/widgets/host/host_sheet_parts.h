#pragma once

#include "presentation/kit/bottom_sheet.h"
#include "presentation/styles/theme_text_style.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QWidget;

// Pieces shared by the host's bottom sheets.
namespace host_sheet {

// A label showing `text` as plain text (service data never reads as markup).
QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
// Drops every character `keep` refuses from what is typed or pasted, keeping the rest.
void keepOnly(QLineEdit* field, std::function<bool(QChar)> keep);
// The dark, tall modal sheet the host sheets open in.
BottomSheetOptions options();
// Asks with "Cancel" and `confirm`; true only for `confirm`. Closing otherwise answers false.
QCoro::Task<bool> confirm(
    QWidget* owner, QString title, QString message, QString confirm, bool destructive = false);

} // namespace host_sheet
