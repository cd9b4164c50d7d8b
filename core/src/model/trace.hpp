#pragma once
// Trace lines of the core go to the standard error stream, one whole line per
// write so that lines of different threads interleave only between lines.

#include <string_view>

namespace kelvaro::model {

// Writes the text followed by a line end to standard error.
void write_trace_line(std::string_view text);

}  // namespace kelvaro::model
