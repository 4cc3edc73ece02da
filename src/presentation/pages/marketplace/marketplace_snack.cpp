/*
 * Translates a controller message into the snack bar's own terms: the tone picks the kind and, for
 * accent and neutral, a fill as well.
 */
#include "presentation/pages/marketplace/marketplace_snack.h"

#include "presentation/styles/tavrino_colors.h"

SnackBarMessage marketplaceSnackBar(const MarketplaceSnack& snack)
{
    SnackBarMessage bar;
    bar.text = snack.text;
    // Two lengths are used: 1999 ms becomes OneSecond, 2000 ms or more TwoSeconds.
    bar.duration
        = snack.durationMs >= 2000 ? SnackBarDuration::TwoSeconds : SnackBarDuration::OneSecond;
    switch (snack.tone) {
    case MarketplaceSnackTone::success:
        bar.kind = SnackBarKind::Success;
        break;
    case MarketplaceSnackTone::warning:
        bar.kind = SnackBarKind::Warning;
        break;
    case MarketplaceSnackTone::error:
        bar.kind = SnackBarKind::Error;
        break;
    // Accent and neutral share Info, so the fill tells them apart.
    case MarketplaceSnackTone::accent:
        bar.kind = SnackBarKind::Info;
        bar.fill = TavrinoColors::accent();
        break;
    case MarketplaceSnackTone::neutral:
        bar.kind = SnackBarKind::Info;
        bar.fill = TavrinoColors::white40();
        break;
    }
    return bar;
}
