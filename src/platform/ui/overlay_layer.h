#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The layer above all pages of a window: entries are children of the window, kept above every
// other child (also ones added later, such as a new central widget) and sized to the window.
// An entry leaves the layer by being deleted.
class OverlayLayer : public QObject {
    Q_OBJECT

public:
    // The layer of the window that holds `widget`, created on first use.
    static OverlayLayer* of(QWidget* widget);

    QWidget* host() const { return _host; }
    enum class Placement {
        Fill, // sized to the whole window
        Free, // placed by its owner, who follows hostResized
    };
    // Puts `entry` on top of the layer and shows it.
    void insert(QWidget* entry, Placement placement = Placement::Fill);
    // Live entries, bottom to top.
    QList<QWidget*> entries() const;
    QWidget* topEntry() const;

Q_SIGNALS:
    void entriesChanged();
    void hostResized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OverlayLayer(QWidget* host);
    void raiseEntries();
    void fitEntries();

    QPointer<QWidget> _host;
    QList<QPointer<QWidget>> _entries;
    QList<QPointer<QWidget>> _filling;
    bool _raising = false;
};
