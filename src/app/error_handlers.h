#pragma once

#include <exception>

// Sends every uncaught error, once logged as "Uncaught error" under "App", to the crash-report
// hook.
void installErrorHandlers();

// An exception that escaped an event handler of the toolkit: logged at the severe level under "Qt",
// then handed to the crash-report hook.
void reportToolkitError(std::exception_ptr error);
