#pragma once

// Builds the application, runs start-up and the event loop; returns the process exit code.
int runApplication(int argc, char* argv[]);
