#include "journal/order_logger.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "config/private_files.hpp"
#include "model/records_json.hpp"
#include "model/text.hpp"

namespace kelvaro::journal {

namespace {

constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS orders ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "logged_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "account_id TEXT, "
    "order_id TEXT, "
    "order_chain_id TEXT, "
    "version INTEGER, "
    "instrument TEXT, "
    "side TEXT, "
    "order_type TEXT, "
    "status TEXT, "
    "final_status INTEGER, "
    "quantity REAL, "
    "limit_price REAL, "
    "average_price REAL, "
    "filled_quantity REAL, "
    "tif TEXT, "
    "issue_time TEXT, "
    "transaction_time TEXT, "
    "raw_json TEXT, "
    "UNIQUE(order_id, version))";

constexpr std::string_view kInsertOrder =
    "INSERT OR REPLACE INTO orders (account_id, order_id, order_chain_id, version, instrument, side, "
    "order_type, status, final_status, quantity, limit_price, average_price, filled_quantity, tif, "
    "issue_time, transaction_time, raw_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// Every insert commits on its own. In WAL mode with synchronous=NORMAL a
// commit is complete once its frames are written to the WAL file; only the
// checkpoints are synced. A committed row therefore survives the death of the
// process (kill -9, a crash): it sits in the OS page cache and the next
// connection recovers it from the WAL. Only an OS crash or power loss can drop
// the last commits, and it cannot corrupt the file. FULL would add an fsync
// to every commit: measured on the development machine's disk it sustains
// 250 to 480 rows/s against about 10,000 with NORMAL (kelvaro_bench,
// BM_JournalRows), so FULL falls far short of the 5,000 rows/s the journal
// must sustain.
constexpr std::string_view kSynchronous = "PRAGMA synchronous=NORMAL;";

// The journal only appends: its inserts touch the last pages of the table
// (rows in id order, no other index). SQLite's default page cache (2 MiB)
// would fill up with pages written long ago; 256 KiB holds what the appends
// reuse (BM_JournalRows: the same rows/s as with the default).
constexpr std::string_view kCacheSize = "PRAGMA cache_size=-256;";

// Runs a statement of the journal's set-up again until it succeeds or the
// busy time-out has passed. Two programs opening a new journal at once both
// switch it to WAL; SQLite answers one of them "database is locked" at once,
// without its busy handler (waiting would deadlock), so the wait is ours.
// The set-up statements can be run any number of times.
SqlResult exec_while_locked(Database& journal, const std::string& sql) {
    const auto give_up = std::chrono::steady_clock::now() + kBusyTimeout;
    while (true) {
        SqlResult done = journal.exec(sql);
        if (done || std::chrono::steady_clock::now() >= give_up) return done;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::int64_t> final_status_value(std::optional<bool> final_status) {
    if (!final_status) return std::nullopt;
    return *final_status ? 1 : 0;
}

// The order as compact JSON; empty text when it cannot be written.
std::string raw_json(const model::Order& order) {
    try {
        return model::order_to_json(order);
    } catch (const std::exception&) {
        return {};
    }
}

SqlResult insert_order(Statement& insert, std::string_view account_id, const model::Order& order) {
    const std::string json = raw_json(order);
    auto bound = insert.bind_all(account_id, order.orderId, order.orderChainId, order.version, order.instrument,
                                 order.side, order.type, order.status, final_status_value(order.finalStatus),
                                 order.quantity, order.limitPrice, order.averagePrice, order.filledQuantity,
                                 order.tif, order.issueTime, order.transactionTime, json);
    if (!bound) return bound;
    auto stepped = insert.step();
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    return {};
}

}  // namespace

std::filesystem::path order_journal_path() {
    const char* home = std::getenv("HOME");
    const bool usable = home != nullptr && *home != '\0' && model::is_valid_utf8(home);
    return std::filesystem::path(usable ? home : ".") / ".local" / "share" / "kelvaro" / "orders.db";
}

std::expected<Database, std::string> open_order_journal(const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        if (auto created = config::create_private_directories(path.parent_path()); !created)
            return std::unexpected(fmt::format("Failed to create DB directory: {}", created.error().text()));
    }
    // SQLite creates a new database 0644 less the umask, and its -wal and
    // -shm files with the database's mode: an empty 0600 file made first
    // keeps all three owner-only. An existing journal keeps its mode.
    if (auto created = config::create_private_file_if_missing(path); !created)
        return std::unexpected(fmt::format("Failed to open orders DB: {}", created.error().text()));

    auto journal = Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!journal) return std::unexpected(fmt::format("Failed to open orders DB: {}", journal.error()));
    journal->set_busy_timeout(kBusyTimeout);

    if (auto wal = exec_while_locked(*journal, "PRAGMA journal_mode=WAL;"); !wal) {
        return std::unexpected(fmt::format("Failed to set WAL mode: {}", wal.error()));
    }
    // Should this fail, SQLite's default FULL stays: slower, never less safe.
    (void)journal->exec(std::string(kSynchronous));
    // Should this fail, the default cache stays: more memory, same rows.
    (void)journal->exec(std::string(kCacheSize));
    if (auto table = exec_while_locked(*journal, std::string(kCreateTable)); !table) {
        return std::unexpected(fmt::format("Failed to create orders table: {}", table.error()));
    }
    return journal;
}

SqlResult journal_orders(Database& journal, std::string_view account_id, const std::vector<model::Order>& orders) {
    if (orders.empty()) return {};
    auto cached = journal.cached(kInsertOrder);
    if (!cached) return std::unexpected(std::move(cached.error()));
    Statement& insert = cached->get();
    for (const model::Order& order : orders) {
        auto inserted = insert_order(insert, account_id, order);
        insert.reset();
        if (!inserted) return inserted;
    }
    return {};
}

std::expected<void, std::string> logger_thread(std::filesystem::path path, model::Receiver<LogEvent> receiver) {
    auto journal = open_order_journal(path);
    if (!journal) return std::unexpected(std::move(journal.error()));
    while (auto event = receiver.recv()) {
        const auto* batch = std::get_if<LogEvent::Orders>(&event->payload);
        if (batch == nullptr) break;  // Shutdown
        // A failed batch is dropped; the journal goes on with the next event.
        (void)journal_orders(*journal, batch->account_id, batch->orders.items());
    }
    return {};
}

std::expected<OrderLogger, std::string> OrderLogger::start() { return start_at(order_journal_path()); }

std::expected<OrderLogger, std::string> OrderLogger::start_at(std::filesystem::path path) {
    auto [sender, receiver] = model::make_channel<LogEvent>();
    auto finished = std::make_shared<JournalFinished>();
    try {
        std::thread([path = std::move(path), receiver = std::move(receiver), finished]() mutable {
            // Tells a waiting shutdown that every row sent before it is written.
            const auto done = [&finished] {
                const std::lock_guard lock(finished->mutex);
                finished->done = true;
                finished->changed.notify_all();
            };
            pthread_setname_np(pthread_self(), "order-logger");
            try {
                // The journal is silent: a journal that cannot open simply ends,
                // and the sends that follow fail unnoticed.
                (void)logger_thread(std::move(path), std::move(receiver));
            } catch (const std::exception&) {
                // Out of memory inside the journal ends only the journal.
            }
            done();
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(fmt::format("Failed to spawn order-logger thread: {}", error.code().message()));
    }
    return OrderLogger(std::move(sender), std::move(finished));
}

void OrderLogger::log_orders(std::string_view account_id, const model::OrderList& orders) const {
    if (orders.empty()) return;
    (void)sender_.send(LogEvent{LogEvent::Orders{std::string(account_id), orders}});
}

void OrderLogger::shutdown() const { (void)sender_.send(LogEvent{LogEvent::Shutdown{}}); }

bool OrderLogger::shutdown_and_wait(std::chrono::milliseconds limit) const {
    shutdown();
    if (!finished_) return true;
    std::unique_lock lock(finished_->mutex);
    return finished_->changed.wait_for(lock, limit, [this] { return finished_->done; });
}

}  // namespace kelvaro::journal
