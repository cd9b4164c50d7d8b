/*
 * Turns the build-time macros into strings. Adjacent literals join at compile time, so
 * corpus_dir() is KELVARO_SOURCE_DIR followed by /tests/corpus.
 */
#include "support/test_paths.hpp"

namespace kelvaro::test {

std::string source_dir() { return KELVARO_SOURCE_DIR; }
std::string corpus_dir() { return KELVARO_SOURCE_DIR "/tests/corpus"; }
std::string sim_dir() { return KELVARO_SOURCE_DIR "/sim"; }
std::string probe_dir() { return KELVARO_PROBE_DIR; }
std::string state_trace_probe() { return KELVARO_PROBE_DIR "/state_trace_probe"; }
std::string tui_binary() { return KELVARO_TUI_BINARY; }

}  // namespace kelvaro::test
