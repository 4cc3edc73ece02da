#pragma once

// The kind of rental the user asks for. An order itself carries a spot flag instead.
enum class OrderType {
    // At the server's fixed price; placement sends an idempotency key.
    onDemand,
    // At a price the renter bids.
    spot,
};
