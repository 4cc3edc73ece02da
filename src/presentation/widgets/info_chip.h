#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// A small framed chip of the top bar: an icon, an optional dim label and a monospaced value.
class InfoChip : public QWidget {
    Q_OBJECT

public:
    InfoChip(const QString& icon, const QString& value, std::optional<QString> label = std::nullopt,
        std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);

    QString value() const;
    // Changes the shown value; the same value touches nothing.
    void setValue(const QString& value);
    std::optional<QString> label() const { return _label; }
    QString iconName() const { return _icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    std::optional<QString> _label;
    QLabel* _value;
};
