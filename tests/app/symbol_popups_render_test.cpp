// Golden screens of the symbol prompt and the short locates popup at three
// terminal sizes, with and without data, and the looks that carry meaning
// (highlight, cursor, offer state, shortable).

#include <gtest/gtest.h>

#include <functional>

#include "app/draw/render_bands.hpp"
#include "render_fixture.hpp"

namespace kelvaro::app {
namespace {

using render_test::Look;
using render_test::look;
using render_test::Screen;
using ui::Color;

// The rows of the popup's rectangle, border included.
std::vector<std::string> popup_rect_rows(const Screen& screen, ui::Rect rect) {
    // Walks y from rect.y up to rect.y + height - 1 and reads each row from rect.x to rect.x +
    // width, with the end column excluded. For the prompt at 120x30, rect {22, 7, 76, 16} gives
    // screen rows 7 to 22 and columns 22 to 97. The border therefore belongs to every golden row,
    // and a popup drawn one cell off fails on its first and last rows.
    std::vector<std::string> rows;
    for (std::uint16_t y = rect.y; y < rect.y + rect.height; ++y)
        rows.push_back(screen.text(y, rect.x, static_cast<std::uint16_t>(rect.x + rect.width)));
    return rows;
}

// The instrument that both popups read for AAPL. Its description, its 0.01 increment (shown as
// "tick 0.01") and its shortable field of "true" (shown as the word "shortable") are the facts
// that the goldens expect in the prompt's Enter preview and the locates header.
model::Instrument apple_instrument() {
    return model::Instrument{.symbol = "AAPL",
                             .description = "Apple Inc.",
                             .priceIncrement = 0.01,
                             .additionalFields = std::map<std::string, std::string>{{"shortable", "true"}}};
}

// A prompt in the middle of a search: query "aap", three suggestions, the first one highlighted.
// The third description is longer than its column, and the golden expects it cut to "GraniteShares
// 2x Long AAPL Daily ET", which is 35 characters, with nothing spilling into the Type column.
App prompt_with_suggestions() {
    App app = render_test::trading_app();
    app.mode = Mode::SymbolEntry;
    app.symbol_entry.query = "aap";
    app.symbol_entry.suggestions = {
        {.tick_size = 0.01, .name = "AAPL", .description = "Apple Inc.", .type = "STOCK", .exchange = "NASDAQ"},
        {.name = "AAPW", .description = "Roundhill AAPL WeeklyPay ETF", .type = "ETF", .exchange = "CBOE"},
        {.name = "AAPB", .description = "GraniteShares 2x Long AAPL Daily ETF", .type = "ETF", .exchange = "NASDAQ"},
    };
    // Index 0 is AAPL. At 120x30 the looks test finds this highlight on screen row 11, which is
    // popup row 4 counted from the top border at row 7: border, input, blank line, header, then
    // AAPL.
    app.symbol_entry.highlighted = 0;
    // AAPL's instrument is stored in the state, so the preview line under the list can show "Apple
    // Inc.  tick 0.01  shortable" for the highlighted symbol.
    app.state.instruments = {apple_instrument()};
    return app;
}

// A prompt that has just opened, with no query, suggestions, highlight or message. The golden
// shows this as the hint line and no "Enter →" preview row.
App empty_prompt() {
    App app = render_test::trading_app();
    app.mode = Mode::SymbolEntry;
    return app;
}

// Takes the destination last, but the designated initializers below must follow the struct's
// declaration order, as C++ requires. That is why destination sits between symbol and quote there.
model::ShortLocateRequest listed_locate(std::string id, std::string symbol, model::ShortLocateStatus status,
                                std::int64_t quantity, std::optional<model::ShortLocateQuote> quote,
                                std::string destination) {
    return model::ShortLocateRequest{.id = std::move(id), .symbol = std::move(symbol),
                                     .destination = std::move(destination), .quote = std::move(quote),
                                     .quantity = quantity, .status = status};
}

// One locate of each status, so every state colour and blank-column case is on screen. The Pending
// locate has neither quote nor destination, so everything after its State column is blank. The
// Failed locate has a destination only, so only Dest is filled.
App locates_with_offers() {
    App app = render_test::trading_app();
    app.mode = Mode::ShortLocates;
    // quantity is the text of the input field and is drawn as "300▌". message is drawn as given on
    // the line under the field. selected_id picks the highlighted row by locate id.
    app.locates_popup = ShortLocatesPopup{.symbol = "AAPL", .quantity = "300",
                                          .selected_id = "70011",
                                          .message = "Locate requested: AAPL ×300 — the offer appears below"};
    app.state.instruments = {apple_instrument()};
    // Drawn comma-separated in this order on the "Destinations" line, under the message.
    app.state.short_locate_destinations = {"LOCATE1", "HTB-DESK"};
    using enum model::ShortLocateStatus;
    // The goldens expect each rate with four decimals and each total with two, so 0.11 becomes
    // "0.1100/sh" and 4.4 becomes "4.40". The Expires column shows only the time of day of
    // expires_at. Offered is the quote's own quantity, which can differ from the request: TSLA
    // asked 50 and was offered 40.
    app.state.short_locates = {
        listed_locate("70011", "AAPL", Quoted, 300,
              model::ShortLocateQuote{.expires_at = "2024-05-01T15:30:00.000Z", .quantity = 300,
                                      .rate_per_share = 0.0125, .total_cost = 3.75},
              "LOCATE1"),
        listed_locate("70012", "TSLA", Accepted, 50,
              model::ShortLocateQuote{.expires_at = "2024-05-01T14:05:10.000Z", .quantity = 40,
                                      .rate_per_share = 0.11, .total_cost = 4.4},
              "HTB-DESK"),
        listed_locate("70013", "MSFT", Pending, 20, std::nullopt, ""),
        listed_locate("70014", "GME", Failed, 1000, std::nullopt, "LOCATE1"),
    };
    return app;
}

// Only the popup's symbol is set, with no instrument, quantity, destinations or locates. The
// header therefore shows the bare "AAPL", the field is empty before its cursor, and the list gives
// its empty-account text in place of the column headings.
App locates_without_offers() {
    App app = render_test::trading_app();
    app.mode = Mode::ShortLocates;
    app.locates_popup.symbol = "AAPL";
    return app;
}

// One exact screen. make builds a fresh App for the case, width and height size the rendered
// Screen, popup is the rectangle to read, and rows is the expected text of every row inside it.
struct GoldenCase {
    std::string name;
    std::function<App()> make;
    std::uint16_t width;
    std::uint16_t height;
    ui::Rect popup;
    std::vector<std::string> rows;
};

// Parameterized, so each state and terminal size runs and fails as its own named test rather than
// inside one loop.
class SymbolPopupGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SymbolPopupGolden, DrawsThePopupExactly) {
    const GoldenCase& c = GetParam();
    App app = c.make();
    // The whole screen is rendered, but only the popup rectangle is compared. Changes to the
    // panels drawn behind a popup therefore do not disturb these goldens.
    const Screen screen(app, c.width, c.height);
    EXPECT_EQ(popup_rect_rows(screen, c.popup), c.rows);
}

// The same popup at 200x60, 120x30 and 80x24: it has its full size at each.
const std::vector<std::string> kPromptWithSuggestionsRows{
    "┌ Symbol ──────────────────────────────────────────────────────────────────┐",
    "│  Symbol aap▌                                                             │",
    "│                                                                          │",
    "│  Symbol      Description                         Type     Exchange       │",
    "│  AAPL        Apple Inc.                          STOCK    NASDAQ         │",
    "│  AAPW        Roundhill AAPL WeeklyPay ETF        ETF      CBOE           │",
    "│  AAPB        GraniteShares 2x Long AAPL Daily ET ETF      NASDAQ         │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│  Enter → AAPL  Apple Inc.  tick 0.01  shortable                          │",
    "│ ↑↓:select  Enter:make active  Esc:cancel                                 │",
    "└──────────────────────────────────────────────────────────────────────────┘",
};

// The same popup at 200x60, 120x30 and 80x24: it has its full size at each.
const std::vector<std::string> kEmptyPromptRows{
    "┌ Symbol ──────────────────────────────────────────────────────────────────┐",
    "│  Symbol ▌                                                                │",
    "│                                                                          │",
    "│  type a symbol or part of a name                                         │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│                                                                          │",
    "│ ↑↓:select  Enter:make active  Esc:cancel                                 │",
    "└──────────────────────────────────────────────────────────────────────────┘",
};

// The same popup at 200x60 and 120x30: it has its full size at both (80x24 cuts it).
const std::vector<std::string> kLocatesWithOffersRows{
    "┌ Short Locates ─────────────────────────────────────────────────────────────────────────────────────────────┐",
    "│  AAPL  Apple Inc.  tick 0.01  shortable                                                                    │",
    "│  Quantity 300▌ shares                                                                                      │",
    "│  Locate requested: AAPL ×300 — the offer appears below                                                     │",
    "│  Destinations LOCATE1, HTB-DESK                                                                            │",
    "│  Id      Symbol    Qty     State        Offer                 Offered    Expires      Dest                 │",
    "│  70011   AAPL      300     Quoted       0.0125/sh 3.75        300        15:30:00     LOCATE1              │",
    "│  70012   TSLA      50      Accepted     0.1100/sh 4.40        40         14:05:10     HTB-DESK             │",
    "│  70013   MSFT      20      Pending                                                                         │",
    "│  70014   GME       1000    Failed                                                     LOCATE1              │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│ digits:quantity  Enter:request  ↑↓:select  a:accept  d:decline  Esc:close                                  │",
    "└────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
};

// The same popup at 200x60 and 120x30: it has its full size at both (80x24 cuts it).
const std::vector<std::string> kLocatesWithoutOffersRows{
    "┌ Short Locates ─────────────────────────────────────────────────────────────────────────────────────────────┐",
    "│  AAPL                                                                                                      │",
    "│  Quantity ▌ shares                                                                                         │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│  no locates for this account yet                                                                           │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│                                                                                                            │",
    "│ digits:quantity  Enter:request  ↑↓:select  a:accept  d:decline  Esc:close                                  │",
    "└────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
};

// The popup rectangles: the prompt is 76x16 and the locates popup 110x20,
// both centred and cut to the screen (four columns and, for the locates,
// two rows less than the screen).
std::vector<GoldenCase> golden_cases() {
    // Each rectangle is (screen − popup) / 2 after the cut. The prompt at 200x60 gives x = (200 −
    // 76) / 2 = 62 and y = (60 − 16) / 2 = 22. The locates popup at 80x24 is cut to 76 wide,
    // giving x = 2, and its 20 rows fit under the 22 allowed, giving y = 2. Those narrower cases
    // carry their own goldens because the locate columns shrink to fit.
    return {
        {"PromptWithSuggestions200x60", prompt_with_suggestions, 200, 60, {62, 22, 76, 16}, kPromptWithSuggestionsRows},
        {"PromptWithSuggestions120x30", prompt_with_suggestions, 120, 30, {22, 7, 76, 16}, kPromptWithSuggestionsRows},
        {"PromptWithSuggestions80x24", prompt_with_suggestions, 80, 24, {2, 4, 76, 16}, kPromptWithSuggestionsRows},
        {"EmptyPrompt200x60", empty_prompt, 200, 60, {62, 22, 76, 16}, kEmptyPromptRows},
        {"EmptyPrompt120x30", empty_prompt, 120, 30, {22, 7, 76, 16}, kEmptyPromptRows},
        {"EmptyPrompt80x24", empty_prompt, 80, 24, {2, 4, 76, 16}, kEmptyPromptRows},
        {"LocatesWithOffers200x60", locates_with_offers, 200, 60, {45, 20, 110, 20}, kLocatesWithOffersRows},
        {"LocatesWithOffers120x30", locates_with_offers, 120, 30, {5, 5, 110, 20}, kLocatesWithOffersRows},
        {"LocatesWithOffers80x24", locates_with_offers, 80, 24, {2, 2, 76, 20},
         {
          "┌ Short Locates ───────────────────────────────────────────────────────────┐",
          "│  AAPL  Apple Inc.  tick 0.01  shortable                                  │",
          "│  Quantity 300▌ shares                                                    │",
          "│  Locate requested: AAPL ×300 — the offer appears below                   │",
          "│  Destinations LOCATE1, HTB-DESK                                          │",
          "│  Id    Symbol Qty   State    Offer          Offered Expires  Dest        │",
          "│  70011 AAPL   300   Quoted   0.0125/sh 3.75 300     15:30:00 LOCATE1     │",
          "│  70012 TSLA   50    Accepted 0.1100/sh 4.40 40      14:05:10 HTB-DESK    │",
          "│  70013 MSFT   20    Pending                                              │",
          "│  70014 GME    1000  Failed                                   LOCATE1     │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│ digits:quantity  Enter:request  ↑↓:select  a:accept  d:decline  Esc:close│",
          "└──────────────────────────────────────────────────────────────────────────┘",
         }},
        {"LocatesWithoutOffers200x60", locates_without_offers, 200, 60, {45, 20, 110, 20}, kLocatesWithoutOffersRows},
        {"LocatesWithoutOffers120x30", locates_without_offers, 120, 30, {5, 5, 110, 20}, kLocatesWithoutOffersRows},
        {"LocatesWithoutOffers80x24", locates_without_offers, 80, 24, {2, 2, 76, 20},
         {
          "┌ Short Locates ───────────────────────────────────────────────────────────┐",
          "│  AAPL                                                                    │",
          "│  Quantity ▌ shares                                                       │",
          "│                                                                          │",
          "│                                                                          │",
          "│  no locates for this account yet                                         │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│                                                                          │",
          "│ digits:quantity  Enter:request  ↑↓:select  a:accept  d:decline  Esc:close│",
          "└──────────────────────────────────────────────────────────────────────────┘",
         }},
    };
}

// The generator names each test after GoldenCase::name. googletest accepts only unique names made
// of letters, digits and underscores, which is why the case names avoid spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Screens, SymbolPopupGolden, ::testing::ValuesIn(golden_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// Shared by the prompt's highlighted suggestion and the locates popup's selected row, so both
// popups mark a chosen row the same way.
const Look kHighlightLook{Color::Black, Color::Cyan, true};
// Marks the text field that holds the cursor in either popup: the prompt's query and the locates
// quantity.
const Look kCursorLook{Color::Black, Color::White, true};

// At 120x30 the prompt spans rows 7 to 22 from column 22. Row 8 is the input line, rows 11 and 12
// the first two suggestions, and row 20 the Enter preview above the key help.
TEST(SymbolPromptLooks, HighlightCursorAndFacts) {
    App app = prompt_with_suggestions();
    const Screen screen(app, 120, 30);
    EXPECT_EQ(look(screen.cell_of(8, "aap▌")), kCursorLook);
    EXPECT_EQ(look(screen.cell_of(11, "AAPL")), kHighlightLook);  // the highlighted row, across its width
    // NASDAQ sits in the last column, so its cell shows that the highlight reaches the far end of
    // the row and not just the symbol.
    EXPECT_EQ(look(screen.cell_of(11, "NASDAQ")), kHighlightLook);
    // A row that is not highlighted keeps its symbol in a coloured look of its own and its
    // description plain white. This separates it from the highlighted row above.
    EXPECT_EQ(look(screen.cell_of(12, "AAPW")), (Look{Color::Cyan, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(12, "Roundhill")), render_test::white);
    // In the preview the shortable fact is green and the tick fact grey, so the word that matters
    // for shorting stands out.
    EXPECT_EQ(look(screen.cell_of(20, "shortable")), (Look{Color::Green}));
    EXPECT_EQ(look(screen.cell_of(20, "tick")), render_test::grey);

    // Nothing highlighted: Enter takes the typed text; a failed search says so.
    app.symbol_entry.highlighted.reset();
    // With no suggestions and nothing highlighted, the preview falls back to the typed text. The
    // test expects " msft" trimmed and uppercased to "MSFT".
    app.symbol_entry.suggestions.clear();
    app.symbol_entry.query = " msft";
    // Drawn on row 9, popup row 2, the line under the input that stays blank in the golden with
    // suggestions.
    app.symbol_entry.message = "Search failed: HTTP error: timed out";
    // shortable "FALSE" in capitals still reads as not shortable. No description or increment is
    // set, so the expected preview carries only the symbol and the red "not shortable".
    app.state.instruments = {model::Instrument{.symbol = "MSFT", .additionalFields = std::map<std::string, std::string>{
                                                                     {"shortable", "FALSE"}}}};
    const Screen failed(app, 120, 30);
    // Columns 23 to 59 are the 37 cells after the left border at 22. The text ends at "timed ou"
    // because of this read window, not because the popup cuts the message.
    EXPECT_EQ(failed.text(9, 23, 60), "  Search failed: HTTP error: timed ou");
    // The trailing spaces pad the expected text to the same 37 cells, so nothing is drawn after
    // "not shortable" within the window.
    EXPECT_EQ(failed.text(20, 23, 60), "  Enter → MSFT  not shortable        ");
    EXPECT_EQ(look(failed.cell_of(20, "not shortable")), (Look{Color::Red}));
}

// At 120x30 the locates popup starts at row 5, column 5. Row 7 is the quantity field, and rows 11
// to 14 hold the four listed locates in the order given.
TEST(ShortLocatesLooks, SelectionAndStates) {
    App app = locates_with_offers();
    const Screen screen(app, 120, 30);
    EXPECT_EQ(look(screen.cell_of(7, "300▌")), kCursorLook);
    // selected_id "70011" highlights its row. The Dest cell LOCATE1 on the next line shows the
    // highlight runs across the full row.
    EXPECT_EQ(look(screen.cell_of(11, "70011")), kHighlightLook);  // selected by id
    EXPECT_EQ(look(screen.cell_of(11, "LOCATE1")), kHighlightLook);
    // Each state has its own colour, as the goldens cannot show: Accepted green, Failed red,
    // Pending white, and, once unselected, Quoted yellow.
    EXPECT_EQ(look(screen.cell_of(12, "Accepted")), (Look{Color::Green, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(14, "Failed")), (Look{Color::Red, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(13, "Pending")), (Look{Color::White, Color::Reset, true}));

    // The selection follows the locate, not the row.
    app.locates_popup.selected_id = "70013";
    // With 70013 selected, row 11 returns to white text and a yellow Quoted state, while row 13
    // takes the highlight.
    const Screen moved(app, 120, 30);
    EXPECT_EQ(look(moved.cell_of(11, "70011")), render_test::white);
    EXPECT_EQ(look(moved.cell_of(11, "Quoted")), (Look{Color::Yellow, Color::Reset, true}));
    EXPECT_EQ(look(moved.cell_of(13, "70013")), kHighlightLook);

    // Locates of another account are not listed.
    app.locate_accounts = {{"70011", "U9"}, {"70012", "DU123"}};
    // locate_accounts maps a locate id to an account. The expected ids show that 70011, mapped to
    // U9, is dropped, while 70012 (DU123) and 70013 and 70014, which have no entry, stay listed,
    // each moving up one row.
    const Screen scoped(app, 120, 30);
    // Columns 8 to 12 hold the five-digit Id, two cells of padding in from the border at column 5.
    const std::vector<std::string> ids{scoped.text(11, 8, 13), scoped.text(12, 8, 13), scoped.text(13, 8, 13),
                                       scoped.text(14, 8, 13)};
    // With one locate hidden, the fourth listed row is blank, so nothing is drawn there.
    EXPECT_EQ(ids, (std::vector<std::string>{"70012", "70013", "70014", "     "}));
}

}  // namespace
}  // namespace kelvaro::app
