// Journals batches of new orders without end and, after reading each batch
// back through a connection of its own, prints "committed N": the first N
// orders (quantity 0 to N-1) are in the file. The next batch is already on
// its way to the journal when the line is printed, so a test that kills this
// process on reading a line kills it while the journal is writing.
//
// Usage: journal_kill_probe DB_PATH

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "journal/order_logger.hpp"
#include "journal/sqlite_db.hpp"

namespace {

using kelvaro::journal::Database;
using kelvaro::journal::OrderLogger;

constexpr std::int64_t kBatch = 50;
constexpr std::int64_t kMaxRows = 200'000;  // a bound in case nobody kills us

std::vector<kelvaro::model::Order> batch(std::int64_t number) {
    std::vector<kelvaro::model::Order> orders;
    for (std::int64_t i = number * kBatch; i < (number + 1) * kBatch; ++i) {
        kelvaro::model::Order order;
        order.orderId = "kill-" + std::to_string(i);
        order.version = 1;
        order.quantity = static_cast<double>(i);
        order.status = "WORKING";
        orders.push_back(order);
    }
    return orders;
}

// Rows in the journal as another connection sees them; -1 while the file or
// its table does not exist yet.
std::int64_t committed_rows(const std::string& path) {
    auto db = kelvaro::journal::Database::open(path, SQLITE_OPEN_READWRITE);
    if (!db) return -1;
    db->set_busy_timeout(std::chrono::milliseconds(5000));
    auto count = db->prepare("SELECT count(*) FROM orders");
    if (!count) return -1;
    auto stepped = count->step();
    if (!stepped || *stepped != kelvaro::journal::StepResult::Row) return -1;
    return count->column_int64(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string path = argv[1];
    auto logger = kelvaro::journal::OrderLogger::start_at(path);
    if (!logger) {
        std::fprintf(stderr, "%s\n", logger.error().c_str());
        return 3;
    }
    logger->log_orders("ACC-KILL", batch(0));
    for (std::int64_t number = 0; (number + 1) * kBatch <= kMaxRows; ++number) {
        logger->log_orders("ACC-KILL", batch(number + 1));
        const std::int64_t target = (number + 1) * kBatch;
        while (committed_rows(path) < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("committed %lld\n", static_cast<long long>(target));
        std::fflush(stdout);
    }
    return 4;
}
