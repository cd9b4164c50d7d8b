// Starts the journal the way the front end does (its path from HOME) in the
// working directory given on the command line, journals one order with the
// id "home-probe" and waits until it can read the row back. Prints the path
// it read from.
//
// Usage: journal_home_probe WORKING_DIRECTORY
// Exit status: 0 once the row is read back, 1 when it never appears,
// 2 on bad usage, 3 when the journal cannot start.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "journal/order_logger.hpp"
#include "journal/sqlite_db.hpp"

namespace {

bool row_is_there(const std::filesystem::path& path) {
    auto db = kelvaro::journal::Database::open(path, SQLITE_OPEN_READWRITE);
    if (!db) return false;
    auto count = db->prepare("SELECT count(*) FROM orders WHERE order_id = 'home-probe'");
    if (!count) return false;
    auto stepped = count->step();
    return stepped && *stepped == kelvaro::journal::StepResult::Row && count->column_int64(0) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || ::chdir(argv[1]) != 0) return 2;
    auto logger = kelvaro::journal::OrderLogger::start();
    if (!logger) {
        std::fprintf(stderr, "%s\n", logger.error().c_str());
        return 3;
    }
    kelvaro::model::Order order;
    order.orderId = "home-probe";
    order.version = 1;
    logger->log_orders("ACC-HOME", {order});

    const auto path = kelvaro::journal::order_journal_path();
    std::printf("%s\n", path.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (row_is_there(path)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 1;
}
