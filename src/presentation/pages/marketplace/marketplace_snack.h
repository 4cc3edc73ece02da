#pragma once

#include "presentation/controllers/marketplace_controller.h"
#include "presentation/kit/snack_message.h"

// The snack bar of a marketplace message: its tone's colour and its duration.
SnackBarMessage marketplaceSnackBar(const MarketplaceSnack& snack);
