#pragma once

#include "presentation/controllers/server_management_controller.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QVariant>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ToggleSwitch;

// The edit sheets of the server management page's cards.
namespace server_page {

// The common frame of the page's sheets: handle, title, dimmed subtitle, fields, and the action
// button across the full width.
class SheetScaffold : public QWidget {
    Q_OBJECT

public:
    SheetScaffold(const QString& title, const QString& subtitle, const QString& action,
        QWidget* parent = nullptr);

    QVBoxLayout* fields() const { return _fields; }
    QPushButton* actionButton() const { return _action; }
    // A line in the error colour under the fields; hidden when empty.
    void setError(const std::optional<QString>& error);
    QString errorText() const;
    // Ends the enclosing sheet with `value`.
    void closeWith(const QVariant& value);

Q_SIGNALS:
    void actionTriggered();

private:
    QVBoxLayout* _fields;
    QLabel* _error;
    QPushButton* _action;
};

class VisibilitySheet : public SheetScaffold {
    Q_OBJECT

public:
    explicit VisibilitySheet(ServerVisibility current, QWidget* parent = nullptr);
    ServerVisibility selected() const { return _selected; }
    void select(ServerVisibility visibility);

private:
    void _render();

    ServerVisibility _selected;
    QList<QPushButton*> _rows;
};

class PricingSheet : public SheetScaffold {
    Q_OBJECT

public:
    PricingSheet(
        const HostServerConfig& server, MarketplaceLimits limits, QWidget* parent = nullptr);
    // The six price fields: MEXAL, BTC, USD, each on-demand then spot.
    QList<QLineEdit*> priceFields() const { return _prices; }
    ToggleSwitch* btcSwitch() const { return _btcSwitch; }
    ToggleSwitch* usdSwitch() const { return _usdSwitch; }
    void submit();

private:
    MarketplaceLimits _limits;
    QList<QLineEdit*> _prices;
    ToggleSwitch* _btcSwitch;
    ToggleSwitch* _usdSwitch;
};

class MrlSheet : public SheetScaffold {
    Q_OBJECT

public:
    MrlSheet(qint64 mrl, MarketplaceLimits limits, QWidget* parent = nullptr);
    QLineEdit* hoursField() const { return _hours; }
    void submit();

private:
    MarketplaceLimits _limits;
    QLineEdit* _hours;
};

class BackgroundJobSheet : public SheetScaffold {
    Q_OBJECT

public:
    explicit BackgroundJobSheet(HostServerConfig server, QWidget* parent = nullptr);
    QComboBox* presetBox() const { return _preset; }
    QLineEdit* customImageField() const { return _customImage; }
    QPlainTextEdit* commandField() const { return _command; }
    void submit();

private:
    HostServerConfig _server;
    QComboBox* _preset;
    QLineEdit* _customImage;
    QPlainTextEdit* _command;
};

} // namespace server_page
