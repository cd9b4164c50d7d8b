#pragma once
// Trace lines of the core go to the standard error stream, one whole line per
// write so that lines of different threads interleave only between lines.
//
// While the full-screen interface owns the terminal, lines written to a
// standard error that is that same terminal would scribble over the screen.
// For that time the front end asks for the lines to be held: they are kept
// in a bounded buffer (the newest ones win) and printed once the terminal is
// back to normal. When standard error is a file or a pipe, lines are written
// as they happen, held or not.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::model {

// How many lines are kept while holding, by default.
inline constexpr std::size_t HELD_TRACE_LINES = 1000;

// Writes the text followed by a line end to standard error, or keeps it when
// lines are being held. Safe to call from any thread.
void write_trace_line(std::string_view text);

// Starts holding lines if standard error is a terminal; returns whether it
// does. At most `capacity` lines are kept; older ones are counted as dropped.
bool begin_holding_trace_lines(std::size_t capacity = HELD_TRACE_LINES);

// Stops holding and writes what was held: first, when lines were dropped, one
// line saying how many, then the kept lines in their order. Does nothing when
// lines are not being held.
void release_held_trace_lines();

// While the tap is on, every trace line (escaped, without its line end) is
// also kept, at most HELD_TRACE_LINES of them, for the front end's message
// log; the front end takes them each turn. Turning it off drops what is kept.
void set_trace_tap(bool on);
std::vector<std::string> take_tapped_trace_lines();

}  // namespace kelvaro::model
