#pragma once

#include "domain/entities/host_server_config_entity.h"
#include "domain/entities/oc_profile_entity.h"
#include "presentation/controllers/host_dialogs_logic.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ServerManagementRepository;

class ButtonSpinner;

// One GPU's card in the profile editor: its five fields with their range hints.
class OcGpuCard : public QWidget {
    Q_OBJECT

public:
    explicit OcGpuCard(const oc_editor::GpuFormState& form, QWidget* parent = nullptr);

    // Core offset, mem offset, power limit, core lock, mem lock.
    const QList<QLineEdit*>& fields() const { return _fields; }
    QStringList hints() const;
    // Shows the form's texts.
    void display(const oc_editor::GpuFormState& form);
    void setEnabledFields(bool enabled);

Q_SIGNALS:
    // A field's text changed: 0 core, 1 mem, 2 power limit, 3 core lock, 4 mem lock.
    void edited(int field, const QString& text);

private:
    QList<QLineEdit*> _fields;
    QList<QLabel*> _hints;
};

// The editor of one profile or of the stock overclock, in a bottom sheet. Closes with true once
// saved.
class OcProfileEditor : public QWidget {
    Q_OBJECT

public:
    OcProfileEditor(qint64 serverId, std::shared_ptr<ServerManagementRepository> repo,
        const QList<OcGpuRange>& ranges, std::optional<OcProfile> existing, bool editStock,
        std::optional<OcProfile> stockOverride, QWidget* parent = nullptr);

    QString titleText() const;
    const QList<oc_editor::GpuFormState>& forms() const { return _gpuForms; }
    const QList<OcGpuCard*>& gpuCards() const { return _cards; }
    QLineEdit* mexalField() const { return _mexalCtrl; }
    QLineEdit* usdField() const { return _usdCtrl; }
    QLineEdit* btcField() const { return _btcCtrl; }
    QWidget* priceSection() const { return _priceSection; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* copyButton() const { return _copy; }
    QString errorText() const { return _error.value_or(QString()); }
    QLabel* errorLabel() const { return _errorLabel; }
    bool saving() const { return _saving; }

    QCoro::Task<void> submit();
    void copyFirstToAll();

private:
    bool _isEdit() const { return _existing.has_value() && !_editStock; }
    bool _shown() const;
    void _render();

    qint64 _serverId;
    std::shared_ptr<ServerManagementRepository> _repo;
    std::optional<OcProfile> _existing;
    bool _editStock;
    QList<OcGpuRange> _ranges;
    QList<oc_editor::GpuFormState> _gpuForms;
    QList<OcGpuCard*> _cards;
    bool _saving = false;
    std::optional<QString> _error;

    QLabel* _title;
    QPushButton* _copy;
    QWidget* _priceSection;
    QLineEdit* _mexalCtrl;
    QLineEdit* _usdCtrl;
    QLineEdit* _btcCtrl;
    QLabel* _errorLabel;
    QPushButton* _save;
    ButtonSpinner* _saveSpinner;
};
