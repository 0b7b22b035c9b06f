#include "main/run.hpp"

int main(int argc, char** argv) { return zode::report_error_and_exit(argc, argv); }
