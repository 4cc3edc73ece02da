#pragma once

// Internal to the marketplace server readers.
#include "domain/entities/marketplace_server.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <boost/json.hpp>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Texts and lists that the rows of one read share. A list repeats a few hundred distinct GPU,
// CPU, disk and country names over thousands of rows: each is decoded once, and what is derived
// from it is worked out once.
class MarketplaceServer::ReadCache {
public:
    // One distinct text and what is derived from it, each part on first use.
    class Entry {
    public:
        explicit Entry(QString text);

        const QString& text() const { return _text; }
        // The text as a view shows it (display_text::shown): the same text when it holds nothing
        // to remove.
        const QString& shown();
        // The shown text without vendor words.
        const QString& gpuNameDisplay();
        // The text in lower case, which the list's search and presets match against.
        const QString& lower();
        qint64 gpuCountFromName();
        // Two or more places where digits are followed by "x" and a blank ("1x A 1x B").
        bool hasTwoCountPrefixes();
        // The text without a leading count ("2x RTX 4090" -> "RTX 4090").
        QStringView withoutCountPrefix() const;
        double diskSizeGb();
        const QString& diskType();
        qint64 cpuCores();
        // parseGpuCount of the text.
        int leadingGpuCount();

    private:
        QString _text;
        std::optional<QString> _shown;
        std::optional<QString> _gpuNameDisplay;
        std::optional<QString> _lower;
        std::optional<qint64> _gpuCountFromName;
        std::optional<bool> _hasTwoCountPrefixes;
        std::optional<double> _diskSizeGb;
        std::optional<QString> _diskType;
        std::optional<qint64> _cpuCores;
        std::optional<int> _leadingGpuCount;
    };

    ReadCache();
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;

    Entry& text(boost::json::string_view utf8);
    // Any value by its text form.
    Entry& entryOf(const boost::json::value& value);
    QString textFormOf(const boost::json::value& value);
    // Accepted coins in their text form; lists of known coin keys are shared.
    QStringList coinList(const boost::json::array& coins);
    QStringList coinList(const std::vector<std::string_view>& coins);
    // The GPU models of `count` entries that all read `gpu`.
    const QStringList& modelList(Entry& gpu, std::size_t count);
    const QString& rentalText(qint64 hours);

private:
    struct Slot {
        std::size_t hash = 0;
        Entry* entry = nullptr;
        std::string_view key;
    };
    void grow();

    // Open addressing over a power-of-two table, which stays small.
    std::vector<Slot> _slots;
    std::size_t _used = 0;
    std::deque<Entry> _entries;
    std::deque<std::string> _keys;
    QHash<qint64, QString> _rentalTexts;
    QHash<quint32, QStringList> _coinLists;
    QHash<std::pair<const void*, std::size_t>, QStringList> _modelLists;
};

// One entry of a GPU list: its text form, and whether it is a text (only texts have a count).
struct MarketplaceGpuItem {
    MarketplaceServer::ReadCache::Entry* entry = nullptr;
    bool isText = false;
};

struct MarketplaceServer::RowFacts {
    using Entry = ReadCache::Entry;
    // From specs: the texts when they are texts ("cpus" in any form), numbers 0 when absent.
    Entry* gpu = nullptr;
    qint64 gpuRam = 0;
    Entry* cpu = nullptr;
    Entry* cpus = nullptr;
    double ram = 0;
    Entry* disk = nullptr;
    qint64 diskSpeed = 0;
    bool hasNet = false;
    double netUp = 0;
    double netDown = 0;
    Entry* country = nullptr;
    qint64 pcieVersion = 0;
    qint64 pcieWidth = 0;
    qint64 powerWatts = 0;
    // From price.
    double onDemandMexal = 0;
    double onDemandBtc = 0;
    double onDemandUsd = 0;
    double spotMexal = 0;
    double spotUsd = 0;
    // The GPU list, when there is one.
    bool hasGpuArray = false;
    std::vector<MarketplaceGpuItem> gpus;

    void clear()
    {
        std::vector<MarketplaceGpuItem> kept = std::move(gpus);
        *this = RowFacts();
        kept.clear();
        gpus = std::move(kept);
    }
};
