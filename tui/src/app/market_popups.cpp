/*
 * Routes the keys of the depth ladder and time & sales popups. Esc and q close them, o and t
 * switch or close through toggle_market_popup, and j, k and every key that is not a letter a–x go
 * to normal_key. The other letters do nothing.
 */
#include "app/market_popups.hpp"

#include "app/app.hpp"
#include "app/main_keys.hpp"

namespace kelvaro::app {

void toggle_market_popup(App& app, Mode popup) { app.mode = app.mode == popup ? Mode::Normal : popup; }

void market_popup_key(App& app, const ui::KeyEvent& key) {
    if (key.code.key == ui::Key::Esc) {
        app.mode = Mode::Normal;
        return;
    }
    const bool letter = key.code.key == ui::Key::Char && key.code.ch >= U'a' && key.code.ch <= U'x';
    if (!letter) {
        // Arrows, Tab and the hotkeys act as on the main screen.
        (void)normal_key(app, key);
        return;
    }
    switch (key.code.ch) {
    case U'q': app.mode = Mode::Normal; break;
    case U'o': toggle_market_popup(app, Mode::DepthLadder); break;
    case U't': toggle_market_popup(app, Mode::TimeSales); break;
    case U'j':
    case U'k': (void)normal_key(app, key); break;
    default: break;
    }
}

}  // namespace kelvaro::app
