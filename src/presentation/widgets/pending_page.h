#pragma once

#include <QString>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// A pushed page whose content is still to come: a back button and the page's title over an
// empty area. The back button pops the page off its navigator.
class PendingPage : public QWidget {
    Q_OBJECT

public:
    explicit PendingPage(const QString& title, QWidget* parent = nullptr);

    QToolButton* backButton() const { return _back; }

protected:
    // Puts the page's content under the title bar, in place of the empty area.
    void setContent(QWidget* content);

private:
    QToolButton* _back;
    QVBoxLayout* _column;
};
