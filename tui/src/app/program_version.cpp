// The version text, compiled into this file alone: the text names the commit,
// so every other file compiles to the same object from one commit to the next
// and a compiler cache keeps serving them.
#include "app/screen/render.hpp"

namespace kelvaro::app {

std::string_view program_version() { return std::string_view{KELVARO_VERSION}; }

}  // namespace kelvaro::app
