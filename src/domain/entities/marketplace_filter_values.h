#pragma once

#include "domain/entities/marketplace_server.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A pair of numbers a range filter stores: `start` then `end`.
struct RangeValues2 {
    double start = 0;
    double end = 0;

    // Both ends inside [lower, upper]; `start` never above `end`.
    RangeValues2 clampTo(double lower, double upper) const;

    friend bool operator==(const RangeValues2&, const RangeValues2&) = default;
};

// Gives a server's price per day (the page's native price).
using ServerPriceFunction = std::function<double(const MarketplaceServer&)>;

// The marketplace filter set. Never edited in place: copyWith makes a changed copy. The sets of
// texts keep the order they were chosen in.
struct MarketplaceFilterValues {
    QStringList gpuModels;
    QStringList cpuTypes;
    QStringList countries;
    QString cuda = QStringLiteral("all");
    QString pcieWidth = QStringLiteral("any");
    QString pcieVersion = QStringLiteral("any");
    QString diskType = QStringLiteral("any");
    QString marketType = QStringLiteral("mainline");
    std::optional<RangeValues2> gpuVram;
    std::optional<RangeValues2> gpuCount;
    std::optional<RangeValues2> cpuCores;
    std::optional<RangeValues2> ram;
    std::optional<RangeValues2> diskSize;
    std::optional<RangeValues2> diskSpeed;
    std::optional<RangeValues2> netUp;
    std::optional<RangeValues2> netDown;
    RangeValues2 maxRentalLength { 6, 3000 };
    std::optional<RangeValues2> priceRange;
    double minReliability = 40;
    double minRating = 0;
    double minRatingCount = 0;
    bool realtimePriceOnly = false;
    bool showMixedGpu = true;
    bool showOnlyMyServers = false;
    QString hostId;
    QString serverId;

    // One optional value per field; a field left out keeps its value. A clear flag wins over a
    // range given in the same call.
    struct Changes {
        std::optional<QStringList> gpuModels {};
        std::optional<QStringList> cpuTypes {};
        std::optional<QStringList> countries {};
        std::optional<QString> cuda {};
        std::optional<QString> pcieWidth {};
        std::optional<QString> pcieVersion {};
        std::optional<QString> diskType {};
        std::optional<QString> marketType {};
        std::optional<RangeValues2> gpuVram {};
        std::optional<RangeValues2> gpuCount {};
        std::optional<RangeValues2> cpuCores {};
        std::optional<RangeValues2> ram {};
        std::optional<RangeValues2> diskSize {};
        std::optional<RangeValues2> diskSpeed {};
        std::optional<RangeValues2> netUp {};
        std::optional<RangeValues2> netDown {};
        std::optional<RangeValues2> maxRentalLength {};
        std::optional<RangeValues2> priceRange {};
        std::optional<double> minReliability {};
        std::optional<double> minRating {};
        std::optional<double> minRatingCount {};
        std::optional<bool> realtimePriceOnly {};
        std::optional<bool> showMixedGpu {};
        std::optional<bool> showOnlyMyServers {};
        std::optional<QString> hostId {};
        std::optional<QString> serverId {};
        bool clearGpuVram = false;
        bool clearGpuCount = false;
        bool clearCpuCores = false;
        bool clearRam = false;
        bool clearDiskSize = false;
        bool clearDiskSpeed = false;
        bool clearNetUp = false;
        bool clearNetDown = false;
        bool clearPriceRange = false;
    };

    static const MarketplaceFilterValues& defaults();

    MarketplaceFilterValues copyWith(const Changes& changes) const;

    // How many filters differ from their defaults (0..26).
    int activeCount() const;

    QString serverIdLookup() const { return serverId.trimmed(); }
    bool hasServerIdLookup() const { return !serverIdLookup().isEmpty(); }
    std::vector<MarketplaceServer> applyServerIdLookup(
        const std::vector<MarketplaceServer>& servers) const;

    // Whether the server passes every filter, defaults included.
    bool matches(const MarketplaceServer& server, const ServerPriceFunction& pricePerDay,
        const std::optional<QString>& userId) const;

    friend bool operator==(const MarketplaceFilterValues&, const MarketplaceFilterValues&)
        = default;
};

// Option lists and slider maxima offered by the filters sheet, from the loaded servers.
struct FilterFieldBounds {
    QStringList gpuModels;
    QStringList cpuTypes;
    QStringList countries;
    QStringList pcieWidths;
    QStringList pcieVersions;
    QStringList cudaVersions;
    QStringList diskTypes;
    double maxGpuVram = 0;
    double maxGpuCount = 0;
    double maxCpuCores = 0;
    double maxRam = 0;
    double maxDiskSize = 0;
    double maxDiskSpeed = 0;
    double maxNetUp = 0;
    double maxNetDown = 0;
    double maxPrice = 0;
    double maxRatingCount = 0;

    static FilterFieldBounds fromServers(
        const std::vector<MarketplaceServer>& servers, const ServerPriceFunction& pricePerDay);
};
