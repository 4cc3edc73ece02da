#pragma once

#include <QString>
#include <QWidget>

// The warning strip a page shows above what it could read when part of the service's reply could
// not be: "Some data unavailable — showing partial results.". Hidden until the page shows it.
class PartialDataBanner : public QWidget {
    Q_OBJECT

public:
    static QString text();

    explicit PartialDataBanner(QWidget* parent = nullptr);
};
