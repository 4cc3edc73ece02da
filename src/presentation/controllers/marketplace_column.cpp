/*
 * Defines the marketplace table's columns once and answers which of them to show and how wide the
 * table gets. The other functions work on the list that all() returns, where a column's key
 * identifies it. A choice of optional columns can be tidied with cleanChoice, turned into columns
 * by shownColumns and measured by tableWidth.
 */
#include "presentation/controllers/marketplace_column.h"

#include <QSet>

namespace {
MarketplaceColumn column(
    const char* key, const char* label, int width, TableColumnAlign align, bool always = false)
{
    return { QString::fromUtf8(key), QString::fromUtf8(label), width, align, always };
}
} // namespace

const std::vector<MarketplaceColumn>& MarketplaceColumn::all()
{
    using A = TableColumnAlign;
    // Built on the first call and kept until the program ends, so the pointers that find and
    // shownColumns give out stay valid. The order here is the order in which shownColumns lists
    // the columns.
    static const std::vector<MarketplaceColumn> columns {
        column("gpu", "GPU", 180, A::left, true),
        column("vram", "VRAM", 70, A::right, true),
        column("count", "GPUs", 56, A::right, true),
        column("cpu", "CPU", 170, A::left),
        column("cpuCores", "Cores", 72, A::right),
        column("ram", "RAM", 76, A::right),
        column("motherboard", "MB", 130, A::left),
        column("pcie", "PCIe", 130, A::left),
        column("powerLimit", "Power", 80, A::right),
        column("cuda", "CUDA", 70, A::right),
        column("agentVersion", "Agent", 76, A::right),
        column("country", "Country", 86, A::center),
        column("rating", "Rating", 96, A::right),
        column("reliability", "Reliab.", 84, A::right),
        column("mrl", "Max rent", 78, A::right),
        column("network", "Network", 120, A::left),
        column("netDown", "Down", 96, A::right),
        column("netUp", "Up", 96, A::right),
        column("disk", "Disk", 150, A::left),
        column("diskSpeed", "Disk speed", 96, A::right),
        column("host", "Host", 80, A::right),
        column("status", "Status", 96, A::left),
        column("marketType", "Market", 110, A::left),
        column("price", "Price", 110, A::right, true),
        column("actions", "", 180, A::right, true),
    };
    return columns;
}

const MarketplaceColumn* MarketplaceColumn::find(const QString& key)
{
    for (const MarketplaceColumn& c : all()) {
        if (c.key == key)
            return &c;
    }
    return nullptr;
}

QStringList MarketplaceColumn::defaultVisibleColumns()
{
    // Columns that are always visible are left out, because shownColumns adds them whatever the
    // choice is.
    return { QStringLiteral("cpu"), QStringLiteral("ram"), QStringLiteral("pcie"),
        QStringLiteral("cuda"), QStringLiteral("country"), QStringLiteral("rating"),
        QStringLiteral("reliability"), QStringLiteral("mrl") };
}

QStringList MarketplaceColumn::cleanChoice(const QStringList& keys)
{
    QStringList result;
    for (const QString& key : keys) {
        const MarketplaceColumn* c = find(key);
        // Drops unknown keys, always visible columns and repeats; the keys that remain keep their
        // given order.
        if (c && !c->alwaysVisible && !result.contains(key))
            result.append(key);
    }
    return result;
}

std::vector<const MarketplaceColumn*> MarketplaceColumn::shownColumns(const QStringList& choice)
{
    const QSet<QString> chosen(choice.begin(), choice.end());
    std::vector<const MarketplaceColumn*> result;
    for (const MarketplaceColumn& c : all()) {
        // Walking the full list rather than the choice means the order of the keys has no effect,
        // and unknown keys are passed over.
        if (c.alwaysVisible || chosen.contains(c.key))
            result.push_back(&c);
    }
    return result;
}

int MarketplaceColumn::tableWidth(
    const std::vector<const MarketplaceColumn*>& columns, bool markColumn)
{
    int width = 2 * sidePadding + (markColumn ? markWidth : 0);
    // Each column brings one gap, the last one too. The five always visible columns add up to 596
    // plus five gaps, on top of the padding at both sides and the optional mark column.
    for (const MarketplaceColumn* c : columns)
        width += c->width + gap;
    return width;
}
