/*
 * Gives buttons the quiet look by setting a dynamic property that a style sheet can select on, and
 * reads the same property back to recognise them.
 */
#include "presentation/kit/dialog_buttons.h"

#include "presentation/kit/plain_text.h"

#include <QPushButton>
#include <QStyle>

QPushButton* secondaryButton(const QString& label, QWidget* parent)
{
    QPushButton* button = plainButton(label, parent);
    makeSecondary(button);
    return button;
}

void makeSecondary(QPushButton* button)
{
    button->setProperty("variant", QStringLiteral("secondary"));
    button->setCursor(Qt::PointingHandCursor);
    // A property changed after the style sheet was applied needs a fresh polish.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

bool isSecondary(const QPushButton* button)
{
    // A null button counts as not secondary.
    return button && button->property("variant").toString() == QLatin1String("secondary");
}
