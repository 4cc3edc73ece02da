#pragma once

#include "domain/entities/marketplace_filter_values.h"

// Filters with only `changes` set on empty ones.
inline MarketplaceFilterValues filtersWith(const MarketplaceFilterValues::Changes& changes)
{
    return MarketplaceFilterValues().copyWith(changes);
}
