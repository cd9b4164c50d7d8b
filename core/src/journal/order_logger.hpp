#pragma once
// The order journal: every order list a broker pushes is written to a local
// SQLite database by a thread of its own, so that the front end never waits
// for the disk. The journal is best effort and its failures are silent.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "journal/sqlite_db.hpp"
#include "model/channel.hpp"
#include "model/order_list.hpp"
#include "model/records.hpp"

namespace kelvaro::journal {

// One message on the journal channel.
struct LogEvent {
    // The complete order list of one account, shared with the state.
    struct Orders {
        std::string account_id;
        model::OrderList orders;
    };
    struct Shutdown {};

    std::variant<Orders, Shutdown> payload;
};

// The front end's handle: the sending end of the journal channel. Dropping it
// closes the channel, which ends the journal thread once it has written what
// was sent before.
// Set by the journal thread when it ends.
struct JournalFinished {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

class OrderLogger {
public:
    explicit OrderLogger(model::Sender<LogEvent> sender, std::shared_ptr<JournalFinished> finished = nullptr)
        : sender_(std::move(sender)), finished_(std::move(finished)) {}
    OrderLogger(OrderLogger&&) noexcept = default;
    OrderLogger& operator=(OrderLogger&&) noexcept = default;
    OrderLogger(const OrderLogger&) = delete;
    OrderLogger& operator=(const OrderLogger&) = delete;

    // Starts a detached journal thread "order-logger" on the database at
    // order_journal_path(). Fails only when the thread cannot be spawned.
    static std::expected<OrderLogger, std::string> start();
    // The same on the database at `path`.
    static std::expected<OrderLogger, std::string> start_at(std::filesystem::path path);

    // Sends the account id and the orders (the shared list, not a copy) to
    // the journal thread. An empty list sends nothing; a journal that has
    // ended is ignored.
    void log_orders(std::string_view account_id, const model::OrderList& orders) const;
    // Asks the journal thread to end after the events sent before.
    void shutdown() const;
    // The same, then waits at most `limit` until the thread has written them
    // and ended (quit must not lose a queued row, nor hang on a stuck disk).
    // True when it ended in time.
    bool shutdown_and_wait(std::chrono::milliseconds limit) const;

private:
    model::Sender<LogEvent> sender_;
    std::shared_ptr<JournalFinished> finished_;
};

// $HOME/.local/share/kelvaro/orders.db; "." stands for HOME when it is unset,
// empty or not valid UTF-8.
std::filesystem::path order_journal_path();

// Creates the directories above `path` (new ones 0700), opens the database
// (created 0600 if missing, so its -wal and -shm files are 0600 too),
// switches it to write-ahead logging and creates the orders table. The
// failure texts name the step that failed.
std::expected<Database, std::string> open_order_journal(const std::filesystem::path& path);

// Writes one row per order, each insert committing on its own. A failed
// insert abandons the rest of the list; the rows before it stay.
SqlResult journal_orders(Database& journal, std::string_view account_id, const std::vector<model::Order>& orders);

// The body of the journal thread: opens the journal at `path`, then writes
// every Orders event until Shutdown arrives or the channel is closed and
// empty. Returns the failure text when the journal could not be opened.
std::expected<void, std::string> logger_thread(std::filesystem::path path, model::Receiver<LogEvent> receiver);

}  // namespace kelvaro::journal
