#pragma once

#include <QString>
#include <QWidget>

// Stands in for a tab page whose content has not been built yet: the page's name, muted, centred.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString& name, QWidget* parent = nullptr);
};
