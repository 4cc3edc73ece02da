#pragma once

#include "domain/entities/failure_entity.h"

#include <exception>

// Turns anything thrown during a sign-in call into a Failure with a fixed text. Never throws.
class ErrorHandler {
public:
    static ErrorHandler handle(std::exception_ptr error) noexcept;

    Failure failure;
};
