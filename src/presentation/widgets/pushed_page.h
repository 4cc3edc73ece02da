#pragma once

#include <QString>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// A page pushed onto a navigator: a header with a back button and the page's title, over the
// page's body. The back button pops the page off its navigator.
class PushedPage : public QWidget {
    Q_OBJECT

public:
    explicit PushedPage(const QString& title, QWidget* parent = nullptr);

    QToolButton* backButton() const { return _back; }

protected:
    // Puts the page's body under the header; until then the header stands over an empty area.
    void setContent(QWidget* content);

private:
    QToolButton* _back;
    QVBoxLayout* _column;
};
