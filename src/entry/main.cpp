#include "gui/run_ui.hpp"
#include "main/run.hpp"

int main(int argc, char** argv) { zode::run_process(argc, argv, zode::gui::run_ui); }
