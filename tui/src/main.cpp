// kelvaro-tui: a keyboard-driven trading terminal.

#include "app/startup.hpp"

int main(int argc, char** argv) { return kelvaro::app::run_program(argc, argv); }
