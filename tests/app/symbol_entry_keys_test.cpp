// The symbol prompt: "/" ahead of the hotkeys, the paused search, newest
// answer wins, the highlight by symbol, Enter making a symbol active with its
// quote, Esc, paste; and depth and prints following the active symbol (typed
// or of a selected row) only while a market panel is on screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/main_loop.hpp"
#include "app/market/market_feeds.hpp"
#include "app/market/symbol_entry.hpp"
#include "model/text.hpp"
#include "scripted_broker.hpp"
#include "scripted_terminal.hpp"

namespace kelvaro::app {
namespace {

// The newest message log entry, empty when there is none.
std::string last_prompt_log(const App& app) {
    return app.messages.empty() ? std::string() : app.messages.entries().back().text;
}

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Return;
using testing::ch;
using testing::ConnectedApp;
using testing::named;

using Suggestions = std::vector<model::SymbolSuggest>;

model::SymbolSuggest suggestion_hit(std::string name, std::string description = "") {
    return model::SymbolSuggest{.name = std::move(name), .description = std::move(description), .type = "STOCK"};
}

std::vector<std::string> suggested_symbols(const Suggestions& suggestions) {
    std::vector<std::string> result;
    for (const model::SymbolSuggest& s : suggestions) result.emplace_back(suggestion_symbol(s));
    return result;
}

class SymbolPrompt : public ::testing::Test {
protected:
    void type(std::string_view text) {
        for (const char32_t c : model::decode_utf8(text)) handle_key(app, ch(c));
    }
    void press(ui::Key key) { handle_key(app, named(key)); }
    // Sends the waiting search as the main loop does once its pause is over.
    void pause_over() {
        ASSERT_TRUE(app.symbol_entry.search_due);
        search_when_due(app, *app.symbol_entry.search_due);
    }
    // Opens the prompt, types `text` and lets the search answer `answer`.
    void search(std::string_view text, Suggestions answer) {
        if (app.mode != Mode::SymbolEntry) handle_key(app, ch(U'/'));
        EXPECT_CALL(broker, search_symbol(std::string(model::trim(text)))).WillOnce(Return(answer));
        type(text);
        pause_over();
        ::testing::Mock::VerifyAndClearExpectations(&broker);
    }

    ConnectedApp fixture;
    App& app = fixture.app;
    testing::Broker& broker = *fixture.broker;
};

TEST_F(SymbolPrompt, SlashOpensThePromptAheadOfAHotkeyBoundToIt) {
    app.active_symbol = "AAPL";
    fixture.add_quote(testing::quote("AAPL", 10.0, 10.1, 10.0));
    app.config.hotkeys = {{"/", "limit_buy", 1.0, std::nullopt},
                          {"Shift+/", "limit_buy", 2.0, std::nullopt},
                          {"Alt+/", "limit_sell", 3.0, std::nullopt}};
    EXPECT_CALL(broker, place_order(_, "AAPL", "SELL", 3.0, _, _, _, _, _, _)).WillOnce(Return(std::string("ok")));
    EXPECT_CALL(broker, place_order(_, _, "BUY", _, _, _, _, _, _, _)).Times(0);

    for (const std::uint8_t modifiers : {ui::NoModifier, ui::Shift}) {
        app.mode = Mode::Normal;
        EXPECT_FALSE(handle_key(app, ch(U'/', modifiers)));
        EXPECT_EQ(app.mode, Mode::SymbolEntry);
        EXPECT_EQ(app.symbol_entry.query, "");
    }
    app.mode = Mode::Normal;
    handle_key(app, ch(U'/', ui::Alt));  // left to the bindings
    EXPECT_EQ(app.mode, Mode::Normal);

    App offline;
    handle_key(offline, ch(U'/'));
    EXPECT_EQ(offline.mode, Mode::Normal);
    EXPECT_EQ(offline.status_message, "Not connected");
}

TEST_F(SymbolPrompt, SearchesTheTypedTextOnlyOnceTheKeysPause) {
    EXPECT_CALL(broker, search_symbol("aap")).WillOnce(Return(Suggestions{suggestion_hit("AAPL")}));
    handle_key(app, ch(U'/'));
    type(" aa");
    const auto first_due = app.symbol_entry.search_due;
    ASSERT_TRUE(first_due);
    search_when_due(app, *first_due - std::chrono::milliseconds(1));  // still typing: nothing goes out

    type("p ");
    ASSERT_TRUE(app.symbol_entry.search_due);
    EXPECT_GE(*app.symbol_entry.search_due, *first_due);  // each key restarts the pause
    search_when_due(app, *app.symbol_entry.search_due - std::chrono::nanoseconds(1));
    EXPECT_EQ(app.symbol_entry.message, "");

    pause_over();  // the typed text, trimmed
    EXPECT_EQ(app.symbol_entry.search_due, std::nullopt);
    search_when_due(app, std::chrono::steady_clock::now() + std::chrono::hours(1));  // sent once
    EXPECT_THAT(suggested_symbols(app.symbol_entry.suggestions), ElementsAre("AAPL"));
}

TEST_F(SymbolPrompt, TheMainLoopSendsTheSearchWhosePauseIsOver) {
    EXPECT_CALL(broker, search_symbol("MS")).WillOnce(Return(Suggestions{suggestion_hit("MSFT"), suggestion_hit("MSTR")}));
    handle_key(app, ch(U'/'));
    type("MS");
    app.symbol_entry.search_due = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    prepare_frame(app);
    EXPECT_THAT(suggested_symbols(app.symbol_entry.suggestions), ElementsAre("MSFT", "MSTR"));

    // Closed, the prompt sends nothing.
    type("F");
    press(ui::Key::Esc);
    app.symbol_entry.search_due = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    prepare_frame(app);
}

struct AnswerCase {
    std::string name;
    model::Result<Suggestions> answer;
    std::vector<std::string> shown;
    std::string message;
};

TEST_F(SymbolPrompt, ShowsTheAnswerOrWhyThereIsNone) {
    const std::vector<AnswerCase> cases{
        {"hits", Suggestions{suggestion_hit("AAPL", "Apple Inc."), suggestion_hit("AAPW")}, {"AAPL", "AAPW"}, ""},
        {"none", Suggestions{}, {}, "No matches"},
        {"failure", std::unexpected(model::Error::http("HTTP 500 from http://127.0.0.1:1/api/suggest: busy")), {},
         "Search failed: HTTP error: HTTP 500 from http://127.0.0.1:1/api/suggest: busy"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.mode = Mode::Normal;
        handle_key(app, ch(U'/'));
        search("XX", Suggestions{suggestion_hit("XXII")});  // an earlier list that the answer replaces
        handle_key(app, named(ui::Key::Down));
        EXPECT_CALL(broker, search_symbol("XXA")).WillOnce(Return(c.answer));
        type("A");
        pause_over();
        EXPECT_EQ(suggested_symbols(app.symbol_entry.suggestions), c.shown);
        EXPECT_EQ(app.symbol_entry.highlighted, std::nullopt);
        EXPECT_EQ(app.symbol_entry.message, c.message);
        if (!c.answer) {
            EXPECT_EQ(last_prompt_log(app), c.message + " (\"XXA\")");
        }
    }
}

// The worker runs the searches in turn; each blocks until the test lets it
// answer, so an older answer can come after a newer search was sent.
class SearchesInFlight : public SymbolPrompt {
protected:
    void SetUp() override { ASSERT_TRUE(app.worker.start_thread()); }
    void TearDown() override {
        for (auto& gate : gates) gate.second.set_value();
        gates.clear();
    }
    // search_symbol(query) answers `answer` once its gate opens.
    void script(const std::string& query, Suggestions answer) {
        std::shared_future<void> opened = gates[query].get_future().share();
        EXPECT_CALL(broker, search_symbol(query)).WillOnce([opened, answer](const std::string&) {
            opened.wait();
            return model::Result<Suggestions>(answer);
        });
    }
    void open_gate(const std::string& query) {
        gates.at(query).set_value();
        gates.erase(query);
    }
    // Waits until at most `jobs` searches are queued or running, then applies
    // the answers that came.
    void answers_until(std::size_t jobs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (app.worker.busy() > jobs && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_LE(app.worker.busy(), jobs);
        app.worker.apply_completions(app);
    }

    std::map<std::string, std::promise<void>> gates;
};

TEST_F(SearchesInFlight, AnAnswerToAnOlderSearchIsDropped) {
    script("AA", {suggestion_hit("AAL")});
    script("AAP", {suggestion_hit("AAPL")});
    handle_key(app, ch(U'/'));
    type("AA");
    pause_over();
    type("P");
    pause_over();

    open_gate("AA");
    answers_until(1);  // the older answer has come
    EXPECT_THAT(app.symbol_entry.suggestions, IsEmpty());
    EXPECT_EQ(app.symbol_entry.message, "Searching…");

    open_gate("AAP");
    answers_until(0);
    EXPECT_THAT(suggested_symbols(app.symbol_entry.suggestions), ElementsAre("AAPL"));
}

TEST_F(SearchesInFlight, AnAnswerAfterThePromptClosedIsDropped) {
    script("AA", {suggestion_hit("AAL")});
    script("MS", {suggestion_hit("MSFT")});
    handle_key(app, ch(U'/'));
    type("AA");
    pause_over();
    press(ui::Key::Esc);
    handle_key(app, ch(U'/'));  // open again: the earlier search is not this prompt's
    open_gate("AA");
    answers_until(0);
    EXPECT_THAT(app.symbol_entry.suggestions, IsEmpty());

    type("MS");  // emptied text drops what is on its way too
    pause_over();
    press(ui::Key::Backspace);
    press(ui::Key::Backspace);
    open_gate("MS");
    answers_until(0);
    EXPECT_THAT(app.symbol_entry.suggestions, IsEmpty());
    EXPECT_EQ(app.symbol_entry.search_due, std::nullopt);
}

TEST_F(SymbolPrompt, ArrowsMoveTheHighlightAndAskForItsInstrumentOnce) {
    handle_key(app, ch(U'/'));
    press(ui::Key::Down);  // no suggestions: nothing to highlight
    EXPECT_EQ(app.symbol_entry.highlighted, std::nullopt);
    search("A", {suggestion_hit("AAPL"), suggestion_hit("AMZN"), suggestion_hit("ABNB")});

    EXPECT_CALL(broker, get_instrument_info("AAPL")).WillOnce(Return(model::Instrument{.description = "Apple Inc."}));
    EXPECT_CALL(broker, get_instrument_info("AMZN")).WillOnce(Return(model::Instrument{}));
    EXPECT_CALL(broker, get_instrument_info("ABNB")).WillOnce(Return(std::unexpected(model::Error::http("down"))));
    const std::vector<std::pair<ui::Key, std::size_t>> steps{
        {ui::Key::Down, 0}, {ui::Key::Down, 1}, {ui::Key::Up, 0}, {ui::Key::Up, 2}, {ui::Key::Down, 0},
    };
    for (const auto& [key, row] : steps) {
        press(key);
        EXPECT_EQ(app.symbol_entry.highlighted, row);
    }
    ASSERT_NE(app.state.instrument("AAPL"), nullptr);
    EXPECT_EQ(app.state.instrument("AAPL")->description, "Apple Inc.");

    type("Z");  // typing takes the highlight away
    EXPECT_EQ(app.symbol_entry.highlighted, std::nullopt);
}

TEST_F(SymbolPrompt, AnAnswerKeepsTheHighlightOnItsSymbolOrTakesItAway) {
    search("A", {suggestion_hit("AAPL"), suggestion_hit("AMZN")});
    EXPECT_CALL(broker, search_symbol("AA"))
        .WillOnce(Return(Suggestions{suggestion_hit("AAL"), suggestion_hit("AAPL")}))
        .WillOnce(Return(Suggestions{suggestion_hit("AAL")}));
    type("A");
    press(ui::Key::Down);  // AAPL, in the list still shown
    pause_over();
    EXPECT_EQ(app.symbol_entry.highlighted, 1u);

    type("X");
    press(ui::Key::Backspace);
    press(ui::Key::Down);
    press(ui::Key::Down);  // AAPL again
    ASSERT_EQ(app.symbol_entry.highlighted, 1u);
    pause_over();
    EXPECT_EQ(app.symbol_entry.highlighted, std::nullopt);  // AAPL is gone: never its neighbour
}

struct EnterCase {
    std::string name;
    std::string typed;
    int downs;  // Down presses after the answer
    std::optional<std::string> previous;
    std::string chosen;
};

TEST_F(SymbolPrompt, EnterMakesTheChosenSymbolActiveWithItsQuote) {
    const std::vector<EnterCase> cases{
        {"HighlightedSuggestion", "aap", 2, "MSFT", "AAPW"},
        {"TypedTextWithoutHighlight", " tsla ", 0, "MSFT", "TSLA"},
        {"NoPreviousSymbol", "aap", 1, std::nullopt, "AAPL"},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.active_symbol = c.previous;
        search(c.typed, {suggestion_hit("AAPL"), suggestion_hit("AAPW")});
        for (int i = 0; i < c.downs; ++i) press(ui::Key::Down);
        // What the highlight fetched does not count: Enter asks for its own.
        app.instruments_asked.clear();
        app.state.instruments.clear();

        ::testing::InSequence order;
        EXPECT_CALL(broker, get_instrument_info(c.chosen)).WillOnce(Return(model::Instrument{}));
        EXPECT_CALL(broker, subscribe_quotes(ElementsAre(c.chosen))).WillOnce(Return(model::Result<void>{}));
        // Depth and prints follow the market panels on screen, not the key.
        EXPECT_CALL(broker, subscribe_depth).Times(0);
        EXPECT_CALL(broker, subscribe_timeandsale).Times(0);
        press(ui::Key::Enter);
        ::testing::Mock::VerifyAndClearExpectations(&broker);
        EXPECT_EQ(app.mode, Mode::Normal);
        EXPECT_EQ(app.active_symbol, c.chosen);
        EXPECT_EQ(app.status_message, "Active symbol " + c.chosen);
    }
}

TEST_F(SymbolPrompt, EnterOnTheActiveSymbolOrOnNothingChangesNoSubscription) {
    EXPECT_CALL(broker, subscribe_quotes).Times(0);
    EXPECT_CALL(broker, subscribe_depth).Times(0);
    EXPECT_CALL(broker, subscribe_timeandsale).Times(0);
    app.active_symbol = "AAPL";
    handle_key(app, ch(U'/'));
    type("   ");
    press(ui::Key::Enter);
    EXPECT_EQ(app.mode, Mode::SymbolEntry);
    EXPECT_EQ(app.symbol_entry.message, "Type a symbol");

    type("aapl");
    press(ui::Key::Enter);
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.status_message, "AAPL is already the active symbol");
}

TEST_F(SymbolPrompt, EscLeavesWithoutChangingAnything) {
    EXPECT_CALL(broker, subscribe_quotes).Times(0);
    EXPECT_CALL(broker, subscribe_depth).Times(0);
    EXPECT_CALL(broker, subscribe_timeandsale).Times(0);
    app.active_symbol = "MSFT";
    search("aap", {suggestion_hit("AAPL")});
    press(ui::Key::Down);
    press(ui::Key::Esc);
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.active_symbol, "MSFT");
}

TEST_F(SymbolPrompt, PasteGoesIntoThePromptAndFiresNoHotkey) {
    app.active_symbol = "AAPL";
    fixture.add_quote(testing::quote("AAPL", 10.0, 10.1, 10.0));
    app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt}};
    EXPECT_CALL(broker, place_order).Times(0);
    handle_key(app, ch(U'/'));
    handle_key(app, ui::KeyEvent::paste("ms!!\r\n\tft"));  // line ends and tabs are no text
    EXPECT_EQ(app.symbol_entry.query, "ms!!ft");
    EXPECT_TRUE(app.symbol_entry.search_due);
    handle_key(app, ui::KeyEvent::paste(std::string(60, 'A')));  // bounded
    EXPECT_EQ(model::decode_utf8(app.symbol_entry.query).size(), 40u);
}

struct ScreenCase {
    std::string name;
    ui::Rect area;
    int subscriptions;  // depth and prints asked for the chosen symbol
};

// The main loop with the prompt typed into it: the symbol's depth and prints
// are asked once while a market panel is on screen (side panel from 140
// columns), never when none is; one answer per subscription, one print each.
TEST(ActiveSymbolPanels, TheTypedSymbolIsSubscribedOnceAndOnlyWhileAPanelIsOnScreen) {
    const std::vector<ScreenCase> cases{
        {"WideScreenWithSidePanel", {0, 0, 160, 40}, 1},
        {"SmallScreenWithoutPanel", {0, 0, 80, 24}, 0},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedApp fixture;
        testing::ScriptedTerminal terminal;
        terminal.area = c.area;
        for (const char32_t c32 : std::u32string(U"/msft")) terminal.polls.emplace_back(std::optional(ch(c32)));
        terminal.polls.emplace_back(std::optional(named(ui::Key::Enter)));
        terminal.polls.emplace_back(std::optional<ui::KeyEvent>());
        terminal.polls.emplace_back(std::optional(ch(U'q')));
        EXPECT_CALL(*fixture.broker, subscribe_depth(ElementsAre("MSFT"), IsEmpty())).Times(c.subscriptions);
        EXPECT_CALL(*fixture.broker, subscribe_timeandsale(ElementsAre("MSFT"), IsEmpty())).Times(c.subscriptions);
        ASSERT_TRUE(run_tui(fixture.app, terminal));
        ASSERT_GE(terminal.frames.size(), 2u);
        const std::vector<std::string>& after_enter = terminal.frames[terminal.frames.size() - 2];
        EXPECT_TRUE(std::ranges::any_of(after_enter, [](const std::string& line) {
            return line.find("Active symbol MSFT") != std::string::npos;
        }));
    }
}

// Selecting a row moves depth and prints from the previous active symbol.
TEST(ActiveSymbolPanels, FollowTheSymbolOfTheSelectedRow) {
    ConnectedApp fixture;
    App& app = fixture.app;
    app.state.positions = {testing::position("AAPL", 1.0), testing::position("MSFT", -2.0)};
    ::testing::InSequence order;
    EXPECT_CALL(*fixture.broker, subscribe_depth(ElementsAre("MSFT"), IsEmpty()));
    EXPECT_CALL(*fixture.broker, subscribe_timeandsale(ElementsAre("MSFT"), IsEmpty()));
    EXPECT_CALL(*fixture.broker, subscribe_depth(ElementsAre("AAPL"), ElementsAre("MSFT")));
    EXPECT_CALL(*fixture.broker, subscribe_timeandsale(ElementsAre("AAPL"), ElementsAre("MSFT")))
        .WillOnce(Return(std::unexpected(model::Error::http("refused"))));
    normal_key(app, ch(U'j'));  // from no selection to the second row
    follow_market_feeds(app, true);
    normal_key(app, ch(U'j'));
    follow_market_feeds(app, true);
    EXPECT_EQ(app.active_symbol, "AAPL");
    EXPECT_EQ(last_prompt_log(app), "Time & sales subscription of AAPL failed: HTTP error: refused");
}

}  // namespace
}  // namespace kelvaro::app
