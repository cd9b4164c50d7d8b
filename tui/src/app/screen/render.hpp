#pragma once
// Drawing the whole screen from the App.

#include <string_view>

#include "ui/buffer.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

// The program's version text, "X.Y.Z (shortsha)".
std::string_view program_version();

// Draws one screen. Only the two table states may change.
void render(ui::Buffer& buffer, ui::Rect area, App& app);

}  // namespace kelvaro::app
