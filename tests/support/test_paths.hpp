#pragma once
// Where the tests find the checkout, the simulators, the test corpus and the
// programs they start. The paths are compiled into test_paths.cpp alone, so
// every other test file compiles to the same object in any checkout, and a
// compiler cache shared by checkouts in different folders serves them all.

#include <string>

namespace kelvaro::test {

// The checkout (the project's source folder).
std::string source_dir();
// tests/corpus of the checkout.
std::string corpus_dir();
// sim/ of the checkout: the bundled simulators.
std::string sim_dir();
// The build folder of the tests, where the probe programs are.
std::string probe_dir();
// The state_trace_probe program.
std::string state_trace_probe();
// The built kelvaro-tui.
std::string tui_binary();

}  // namespace kelvaro::test
