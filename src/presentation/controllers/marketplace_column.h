#pragma once

#include <QString>
#include <QStringList>

#include <vector>

enum class TableColumnAlign { left, right, center };

// One column of the marketplace table. The catalogue is fixed; the user chooses which of the
// optional columns show, and they always show in catalogue order.
struct MarketplaceColumn {
    QString key;
    QString label;
    int width = 0;
    TableColumnAlign align = TableColumnAlign::left;
    bool alwaysVisible = false;

    // The 25 columns in table order.
    static const std::vector<MarketplaceColumn>& all();
    // The column with `key`, or nullptr.
    static const MarketplaceColumn* find(const QString& key);
    // The optional columns shown when nothing is stored, and after "Reset" in the picker.
    static QStringList defaultVisibleColumns();

    // A stored or picked choice made fit to keep: its order kept, repeated keys, keys that name
    // no column and keys of always-visible columns (which cannot be switched off) left out.
    static QStringList cleanChoice(const QStringList& keys);
    // The columns the table shows for a choice: every always-visible one plus the chosen ones,
    // in catalogue order whatever the order of the choice.
    static std::vector<const MarketplaceColumn*> shownColumns(const QStringList& choice);
    // The table's content width: side padding, the check-box column in the selection (and
    // comparison) modes, and each column with the gap after it.
    static int tableWidth(const std::vector<const MarketplaceColumn*>& columns, bool markColumn);

    static constexpr int sidePadding = 12;
    static constexpr int gap = 12;
    static constexpr int markWidth = 36;
};
