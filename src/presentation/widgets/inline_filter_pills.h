#pragma once

#include "domain/entities/marketplace_filter_values.h"
#include "domain/entities/marketplace_server.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PopupList;

// One choice of a single-select pill: its value, then its label.
template <typename T> struct InlineFilterOption {
    T value;
    QString label;
};

// A fully rounded pill with an icon, a text and a drop-down arrow; accent-tinted while its filter
// is set. Drawn at 40 % and deaf to taps while disabled.
class PillShell : public QAbstractButton {
    Q_OBJECT

public:
    PillShell(QString icon, QString text, bool active, QWidget* parent = nullptr);

    QString iconName() const { return _icon; }
    bool isActive() const { return _active; }
    void setActive(bool active);
    QColor textColor() const;
    QColor fillColor() const;
    QColor borderColor() const;

    // The text as painted: cut with "…" when the row leaves the pill less than it asks for.
    QString shownText() const;

    QSize sizeHint() const override;
    // A narrow row may squeeze the pill down to its icon, "…" and arrow.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont textFont() const;
    QRect textBox() const;

    QString _icon;
    bool _active;
    // Layouts ask for the size many times a pass; the text is measured once per text, font and
    // state.
    mutable QSize _sizeHint;
    mutable QString _measuredText;
    mutable QFont _measuredFont;
    // The text cut for the last narrower width it was painted at.
    mutable std::pair<int, QString> _cut { -1, {} };
};

// What InlineSingleSelectPill needs without knowing the value's type: the option labels and the
// row of the current value.
class InlineSingleSelectPillBase : public PillShell {
    Q_OBJECT

public:
    QString label() const { return _label; }
    QStringList optionLabels() const { return _optionLabels; }
    // Row of the first option whose value is the current one; -1 when none is.
    int currentIndex() const { return _currentIndex; }
    // Opens the menu of options 36 pixels below the pill's top.
    PopupList* openMenu();

protected:
    InlineSingleSelectPillBase(QString icon, QString label, QString shownText, bool active,
        QStringList optionLabels, int currentIndex, bool enabled, QWidget* parent);
    virtual void choose(int index) = 0;

private:
    QString _label;
    QStringList _optionLabels;
    int _currentIndex;
};

// A pill that offers a short list of values in a popup menu and hands the chosen one on.
template <typename T> class InlineSingleSelectPill : public InlineSingleSelectPillBase {
public:
    using Options = std::vector<InlineFilterOption<T>>;

    // `active` and `shownText` default to: set while the value differs from the no-filter
    // value; the text from `activeLabel`.
    InlineSingleSelectPill(QString icon, QString label, T value, T noFilterValue, Options options,
        std::function<void(T)> onChoice, bool enabled = true, std::optional<bool> active = {},
        std::optional<QString> shownText = {}, QWidget* parent = nullptr)
        : InlineSingleSelectPillBase(std::move(icon), label,
            activeLabel(label, value, noFilterValue, options, shownText),
            active.value_or(!(value == noFilterValue)), labelsOf(options), indexOf(value, options),
            enabled, parent)
        , _options(std::move(options))
        , _onChoice(std::move(onChoice))
    {
    }

    // `_activeLabel`: the shown text when given; the label while nothing is chosen; else the
    // label and the matching option's label; the label alone when no option matches.
    static QString activeLabel(const QString& label, const T& value, const T& noFilterValue,
        const Options& options, const std::optional<QString>& shownText)
    {
        if (shownText)
            return *shownText;
        if (value == noFilterValue)
            return label;
        if (const int at = indexOf(value, options); at >= 0)
            return label + u": " + options[std::size_t(at)].label;
        return label;
    }

protected:
    void choose(int index) override
    {
        if (index < 0 || std::size_t(index) >= _options.size())
            return;
        // The action may replace this pill; nothing of it is touched afterwards.
        const std::function<void(T)> action = _onChoice;
        action(_options[std::size_t(index)].value);
    }

private:
    static int indexOf(const T& value, const Options& options)
    {
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i].value == value)
                return int(i);
        }
        return -1;
    }
    static QStringList labelsOf(const Options& options)
    {
        QStringList labels;
        for (const InlineFilterOption<T>& option : options)
            labels.append(option.label);
        return labels;
    }

    Options _options;
    std::function<void(T)> _onChoice;
};

// A pill over a set of texts: "Label" while empty, "Label: N" otherwise. A tap opens the
// multi-select picker; a set that comes back from "Done" is handed on.
class InlineMultiSelectPill : public PillShell {
    Q_OBJECT

public:
    InlineMultiSelectPill(QString icon, QString label, QStringList options, QStringList selected,
        std::function<void(QStringList)> onChanged, bool upperCase = false, bool enabled = true,
        QWidget* parent = nullptr);

    QString label() const { return _label; }
    QStringList options() const { return _options; }
    QStringList selected() const { return _selected; }
    bool isUpperCase() const { return _upperCase; }
    static QString shownText(const QString& label, const QStringList& selected);

private:
    QCoro::Task<> pick();

    QString _label;
    QStringList _options;
    QStringList _selected;
    std::function<void(QStringList)> _onChanged;
    bool _upperCase;
};

// The pill text of a range ("VRAM: 24-48 GB", "VRAM: 24 GB+", "VRAM: ≤48 GB"), or nothing when
// neither end narrows anything (start above 0 or end below 100000).
std::optional<QString> inlineRangeLabel(
    const QString& prefix, const std::optional<RangeValues2>& range, const QString& unit);
// A whole number without decimals, else at most 2 decimals without trailing zeros.
QString trimRangeNumber(double value);

// The GPU model names of all servers, each once, sorted by UTF-16 code unit.
QStringList gpuModelOptions(const std::vector<MarketplaceServer>& servers);
// The servers' country codes except empty and "??", each once, sorted by UTF-16 code unit.
QStringList countryOptions(const std::vector<MarketplaceServer>& servers);

// The five pills of the filter bar, in order: GPU model, VRAM, GPU count, reliability, country.
// Each choice hands `onChanged` a copy of `filters` with that choice made; the caller replaces
// the pills afterwards (with deleteLater: the call may come from inside one of them). Without
// loaded servers every pill is disabled.
QList<QWidget*> buildInlineFilterPills(const MarketplaceFilterValues& filters, bool serversLoaded,
    const QStringList& gpuModels, const QStringList& countries,
    std::function<void(MarketplaceFilterValues)> onChanged);
