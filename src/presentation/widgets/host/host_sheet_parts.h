#pragma once

#include "domain/entities/host_server_config_entity.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/plain_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class ServerManagementRepository;

// Pieces shared by the host's bottom sheets.
namespace host_sheet {

using ::plainLabel;
using ::wrappedPlainLabel;
// Drops every character `keep` refuses from what is typed or pasted, keeping the rest.
void keepOnly(QLineEdit* field, std::function<bool(QChar)> keep);
// The dark, tall modal sheet the host sheets open in.
BottomSheetOptions options();
// Asks with "Cancel" and `confirm`; true only for `confirm`. Closing otherwise answers false.
QCoro::Task<bool> confirm(
    QWidget* owner, QString title, QString message, QString confirm, bool destructive = false);

// The server's detail read again after a lost reply; nothing when that read failed too.
QCoro::Task<std::optional<HostServerConfig>> rereadDetail(
    std::shared_ptr<ServerManagementRepository> repo, HostServerConfig server);

// A flag raised when `sheet` emits `signal`. A sheet that read the service again after a lost
// reply leaves the caller's copy out of date, however the sheet is then closed.
template <typename Sheet> std::shared_ptr<bool> watchRereads(Sheet* sheet, void (Sheet::*signal)())
{
    auto raised = std::make_shared<bool>(false);
    QObject::connect(sheet, signal, sheet, [raised] { *raised = true; });
    return raised;
}
// True, so that the caller reads again, once the sheet read again; else what it closed with.
inline std::optional<bool> orReread(std::optional<bool> result, bool reread)
{
    return reread ? std::optional<bool>(true) : result;
}

// A caption over a box with an icon, the value in monospace on at most two lines and a copy
// mark. A click copies the whole value; the mark turns into a check for `copiedMs`. The value is
// shown and copied without control or bidi characters (display_text::copyable).
class CopyField : public QWidget {
    Q_OBJECT

public:
    CopyField(QString label, QString value, const QString& icon, QWidget* parent = nullptr,
        QColor iconColour = TavrinoColors::white60(), int copiedMs = 1500);
    QString value() const { return _value; }
    bool copied() const { return _copied; }
    QPushButton* box() const { return _box; }
    // A secret copied leaves the clipboard again after a while, as the other secrets do.
    void setSecret(bool secret) { _secret = secret; }
    bool secret() const { return _secret; }
    void copy();

private:
    void _render();

    QString _label;
    QString _value;
    int _copiedMs;
    bool _secret = false;
    bool _copied = false;
    QPushButton* _box;
    QLabel* _mark;
};

} // namespace host_sheet
