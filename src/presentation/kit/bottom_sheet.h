#pragma once

#include "presentation/kit/modal_overlay.h"
#include "presentation/kit/modal_surface.h"
#include "presentation/styles/tavrino_colors.h"

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QVariantAnimation;

struct BottomSheetOptions {
    // Share of the window's height the sheet may take.
    double maxHeightFraction = 9.0 / 16.0;
    // With an initial share the panel has that height whatever its content wants, and dragging
    // resizes it between minHeightFraction and maxHeightFraction; pulled further down than the
    // minimum it dismisses.
    std::optional<double> initialHeightFraction;
    double minHeightFraction = 0.0;
    // A grab bar above the content.
    bool dragHandle = false;
    int maxWidth = 640;
    // The sheet's fill behind its content; transparent for content that paints its own.
    QColor background = TavrinoColors::raised();
    int cornerRadius = 20;
};

// A modal sheet in the window's overlay layer: a scrim over the window and a panel anchored to
// the bottom edge holding the content. A click on the scrim, Esc or dragging the panel down
// dismisses it; sheets opened
// from a sheet stack above it. When its owner is destroyed the sheet goes away silently.
class BottomSheet : public ModalSurface {
    Q_OBJECT

public:
    // Opens `content` (the sheet takes ownership) over the window of `owner`.
    static BottomSheet* open(QWidget* owner, QWidget* content, BottomSheetOptions options = {})
    {
        return new BottomSheet(owner, content, std::move(options));
    }
    // The sheet holding `widget`, or nullptr.
    static BottomSheet* of(const QWidget* widget)
    {
        return modal_overlay::enclosing<BottomSheet>(widget);
    }

    // Dragging the panel down (a press on its handle or on any part of the panel that does not
    // take the pointer itself): the panel follows the pointer; let go past dragDismissDistance()
    // it dismisses the sheet, short of it the panel springs back.
    void dragTo(int offset);
    void endDrag();
    int dragOffset() const { return _dragOffset; }
    int dragDismissDistance() const;
    // The panel's share of the window's height while it is sized (see BottomSheetOptions).
    std::optional<double> heightFraction() const { return _heightFraction; }

protected:
    QRect panelRect() const override;
    bool holdsKeyboard() const override;
    double scrimStrength() const override { return _progress; }
    void leave() override;

private:
    BottomSheet(QWidget* owner, QWidget* content, BottomSheetOptions options);

    BottomSheetOptions _options;
    QVariantAnimation* _slide;
    double _progress = 0.0; // 0 hidden, 1 fully shown
    int _dragOffset = 0; // pixels the user has pulled the panel down
    std::optional<double> _heightFraction;
};

// The grab bar at the top of a sheet's content: a rounded bar centred in a strip taller than the
// bar, so that it is easy to grab. It leaves the pointer to the panel, which drags the sheet.
class SheetDragHandle : public QWidget {
    Q_OBJECT

public:
    // A bar of `bar` size with `above` and `below` pixels of strip around it.
    SheetDragHandle(QSize bar, int above, int below, QWidget* parent = nullptr);

    QRect barRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize _bar;
    int _above;
};

namespace bottom_sheet_detail {
QCoro::Task<std::optional<QVariant>> awaitOutcome(BottomSheetAwaiter awaiter);

template <typename T> QCoro::Task<std::optional<T>> awaitTyped(BottomSheetAwaiter awaiter)
{
    const std::optional<QVariant> value = co_await awaiter;
    // A result of another type is a programming error; it reads as no result.
    if (!value || value->metaType() != QMetaType::fromType<T>())
        co_return std::nullopt;
    co_return value->value<T>();
}
} // namespace bottom_sheet_detail

// Opens a sheet and yields what it closed with; nothing when it was dismissed.
inline QCoro::Task<std::optional<QVariant>> showBottomSheet(
    QWidget* owner, QWidget* content, BottomSheetOptions options = {})
{
    return bottom_sheet_detail::awaitOutcome(
        BottomSheet::open(owner, content, std::move(options))->result());
}

template <typename T>
QCoro::Task<std::optional<T>> showBottomSheet(
    QWidget* owner, QWidget* content, BottomSheetOptions options = {})
{
    return bottom_sheet_detail::awaitTyped<T>(
        BottomSheet::open(owner, content, std::move(options))->result());
}
