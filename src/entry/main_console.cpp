#include "main/run.hpp"

// The process entry of a build without the window: `ui` and a start without a
// command get a plain refusal, the commands run as everywhere.
int main(int argc, char** argv) { zode::run_process(argc, argv, nullptr); }
