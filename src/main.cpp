/*
 * Hands the process arguments to runApplication() and returns its result as the exit code.
 */
#include "app/application.h"

int main(int argc, char* argv[]) { return runApplication(argc, argv); }
