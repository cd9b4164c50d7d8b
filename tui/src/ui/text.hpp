#pragma once
// Styled text: a Span is text in one style, a Line a row of spans.

#include <string>
#include <vector>

#include "ui/style.hpp"

namespace kelvaro::ui {

enum class Alignment { Left, Right };

struct Span {
    std::string content;
    Style style;
};

struct Line {
    std::vector<Span> spans;
    Alignment alignment = Alignment::Left;
    Style style;  // patched under every span

    Line() = default;
    Line(std::vector<Span> spans_, Alignment alignment_ = Alignment::Left) : spans(std::move(spans_)), alignment(alignment_) {}
    // A line of one span.
    Line(std::string text, Style style_ = {}) : spans{Span{std::move(text), style_}} {}
    std::size_t width() const;
};

}  // namespace kelvaro::ui
