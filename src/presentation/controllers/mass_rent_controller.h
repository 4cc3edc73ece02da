#pragma once

#include "domain/entities/deploy_template_data.h"
#include "domain/entities/marketplace_server.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MarketplaceRepository;

// What one mass-rent run came to. Unknown outcomes (the request may have reached the service but
// no answer came) are neither rented nor failed: the order may exist.
struct MassRentTally {
    int rented = 0;
    int failed = 0;
    int cancelled = 0;
    int unknown = 0;
    QStringList errors; // "#<id>: <message>", one per failure, in order
};

// What the dialog hands back once a run has ended.
struct MassRentResult {
    int rentedCount = 0;
    int unknownCount = 0;
};

using MassRentOne = std::function<QCoro::Task<MassRentOutcome>(MarketplaceServer, double)>;

// Orders `servers` strictly one after another. `isCancelled` is asked before each server; a
// cancelled server is counted but sent nothing and does not advance the progress. A price that is
// not a finite number above 0 counts as failed and sends nothing.
QCoro::Task<MassRentTally> runMassRent(MassRentOne rentOne, std::function<bool()> isCancelled,
    std::function<void()> onProgress, std::function<double(const MarketplaceServer&)> priceFor,
    std::vector<MarketplaceServer> servers);

enum class MassRentMode { savedTemplate, manual };
enum class MassRentCoin { mexal, btc, usd };

// The coin's label, key sent with the order, and the server's price per day in it.
struct MassRentCoinInfo {
    QString label;
    QString key;
    static MassRentCoinInfo of(MassRentCoin coin);
    static double rawPerDay(MassRentCoin coin, const MarketplaceServer& server);
    static bool accepts(MassRentCoin coin, const MarketplaceServer& server);
};

// The container configuration every order of a run carries.
struct MassRentConfig {
    QString command;
    TextPairs env;
    QString image;
    TextPairs ports;
};

struct MassRentSummary {
    QString text;
    QColor colour;
};

// The mass-rent dialog's state and run, apart from drawing it. The dialog renders from the
// getters on `changed`; the run ends with `finished`.
class MassRentController : public QObject {
    Q_OBJECT

public:
    // A new idempotency key per call; a test may count or script them.
    using NewKey = std::function<QString()>;

    MassRentController(std::shared_ptr<MarketplaceRepository> repository,
        std::vector<MarketplaceServer> servers, NewKey newKey = {}, QObject* parent = nullptr);
    ~MassRentController() override;

    QCoro::Task<void> _loadTemplates();

    const std::vector<MarketplaceServer>& servers() const { return _servers; }
    MassRentMode mode() const { return _mode; }
    MassRentCoin coin() const { return _coin; }
    const QList<DeployTemplateData>& savedTemplates() const { return _savedTemplates; }
    bool loadingTemplates() const { return _loadingTemplates; }
    int selectedTemplate() const { return _selectedTemplate; } // -1 for none
    bool running() const { return _running; }
    bool cancelRequested() const { return _cancelRequested; }
    int doneCount() const { return _doneCount; }
    int totalCount() const { return _totalCount; }
    const std::optional<QString>& formError() const { return _formError; }
    // Selected servers that are not rented and accept the coin, in selection order.
    std::vector<MarketplaceServer> eligible(MassRentCoin coin) const;

    void setMode(MassRentMode mode);
    void setCoin(MassRentCoin coin);
    void selectTemplate(int index);
    // The manual form's five texts, as typed.
    void setManualFields(
        QString image, QString ports, QString envKey, QString envValue, QString command);
    void cancel();

    // The first missing input, or none.
    std::optional<QString> _resolveConfig() const;
    MassRentConfig _buildConfig() const;
    // Checks the configuration, then runs the eligible servers; none when it did not start.
    QCoro::Task<std::optional<MassRentTally>> _startRenting();

    static TextPairs _parsePorts(const QString& text);
    // 16 bytes from the system's secure random source as 32 lower-case hexadecimal digits.
    static QString _newIdempotencyKey();
    // `selected`: the servers the dialog opened with; `attempted`: the size of the run list.
    static MassRentSummary summary(const MassRentTally& tally, int selected, int attempted);

Q_SIGNALS:
    void changed();
    void progressed();

private:
    std::shared_ptr<MarketplaceRepository> _repository;
    std::vector<MarketplaceServer> _servers;
    NewKey _newKey;
    MassRentMode _mode = MassRentMode::savedTemplate;
    MassRentCoin _coin = MassRentCoin::usd;
    QList<DeployTemplateData> _savedTemplates;
    bool _loadingTemplates = true;
    int _selectedTemplate = -1;
    QString _image;
    QString _ports;
    QString _envKey;
    QString _envValue;
    QString _command;
    bool _running = false;
    bool _cancelRequested = false;
    int _doneCount = 0;
    int _totalCount = 0;
    std::optional<QString> _formError;
};
