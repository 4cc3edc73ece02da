#include "presentation/pages/marketplace/marketplace_snack.h"

#include "presentation/styles/tavrino_colors.h"

SnackBarMessage marketplaceSnackBar(const MarketplaceSnack& snack)
{
    SnackBarMessage bar;
    bar.text = snack.text;
    bar.duration
        = snack.durationMs >= 2000 ? SnackBarDuration::TwoSeconds : SnackBarDuration::OneSecond;
    QColor fill;
    switch (snack.tone) {
    case MarketplaceSnackTone::success:
        bar.kind = SnackBarKind::Success;
        fill = TavrinoColors::success();
        break;
    case MarketplaceSnackTone::warning:
        bar.kind = SnackBarKind::Warning;
        fill = TavrinoColors::warning();
        break;
    case MarketplaceSnackTone::error:
        bar.kind = SnackBarKind::Error;
        fill = TavrinoColors::error();
        break;
    case MarketplaceSnackTone::accent:
        bar.kind = SnackBarKind::Info;
        fill = TavrinoColors::accent();
        break;
    case MarketplaceSnackTone::neutral:
        bar.kind = SnackBarKind::Info;
        fill = TavrinoColors::white40();
        break;
    }
    bar.glyph = bar.kind == SnackBarKind::Success ? QStringLiteral("circle-check")
                                                  : QStringLiteral("circle-alert");
    bar.fill = fill.alpha() < 220 ? fill : TavrinoColors::withAlpha(fill, 220);
    return bar;
}
