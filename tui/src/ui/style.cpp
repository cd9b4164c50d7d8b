/*
 * Merges two styles: colours set in over win, and bold is kept if either has it.
 */
#include "ui/style.hpp"

namespace kelvaro::ui {

Style Style::patched(const Style& over) const {
    return Style{
        .fg = over.fg ? over.fg : fg,
        .bg = over.bg ? over.bg : bg,
        .bold = bold || over.bold,
    };
}

}  // namespace kelvaro::ui
