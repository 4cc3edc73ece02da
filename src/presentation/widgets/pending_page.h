#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

// A pushed page whose content is still to come: a back button and the page's title over an
// empty area. The back button pops the page off its navigator.
class PendingPage : public QWidget {
    Q_OBJECT

public:
    explicit PendingPage(const QString& title, QWidget* parent = nullptr);

    QToolButton* backButton() const { return _back; }

private:
    QToolButton* _back;
};
