#pragma once

#include "platform/json.h"

// The user's balance totals per coin; NaN (no figure) for a coin whose balance the service sent
// as null.
struct Balances {
    double btc = 0;
    double mexal = 0;
    double usd = 0;
};

// USD per coin unit; 0 where the service gives none.
struct Prices {
    double btc = 0;
    double mexal = 0;

    // Reads "bitcoin" and "MEXAL-Blockchain"; a value that is neither a number nor null, or a
    // number that is no amount (money::isAmount), throws json::ParseError.
    static Prices fromJson(const json::Object& object);
};
