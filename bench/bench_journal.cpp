// The order journal from both ends: what the front-end thread pays to hand a
// 500-order list to the journal (copy and send), and how many rows per second
// the journal thread writes with every insert committing on its own.
//
// The disk benchmark writes below $TMPDIR (default /tmp); point TMPDIR at a
// directory on the disk to be measured. Its files are removed afterwards.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "journal/order_logger.hpp"
#include "model/channel.hpp"
#include "model/records.hpp"

namespace {

using kelvaro::journal::LogEvent;
using kelvaro::journal::OrderLogger;
using kelvaro::model::Order;
using kelvaro::model::OrderLeg;

// An order shaped like the ones a DXtrade ORDERS message carries.
Order sample_order(std::int64_t index) {
    const std::string symbol = index % 2 == 0 ? "AAPL" : "MSFT";
    Order order;
    order.account = "default:ACC-1001";
    order.orderId = std::to_string(410'000'000 + index);
    order.orderCode = fmt::format("gwt-uid-17-{}", index);
    order.version = 1 + index % 4;
    order.legCount = 1;
    order.type = "LIMIT";
    order.instrument = symbol;
    order.status = "WORKING";
    order.finalStatus = false;
    order.side = index % 2 == 0 ? "BUY" : "SELL";
    order.tif = "DAY";
    order.legs = std::vector<OrderLeg>{OrderLeg{symbol, "OPENING", 187.52, 1.0, 100.0, 0.0, 100.0, std::nullopt}};
    order.issueTime = "2024-03-01T14:30:05.000Z";
    order.transactionTime = "2024-03-01T14:31:05.250Z";
    order.orderChainId = order.orderId;
    order.quantity = 100.0;
    order.limitPrice = 187.52;
    order.filledQuantity = 0.0;
    order.remainingQuantity = 100.0;
    order.timeInForce = "DAY";
    order.instruments = kelvaro::model::JsonValue(nlohmann::json{
        {symbol,
         {{"id", 3001}, {"symbol", symbol}, {"description", "Apple Inc."}, {"type", "STOCK"}, {"currency", "USD"},
          {"precision", 2}, {"lotSize", 1}, {"priceIncrement", 0.01}, {"open", true}}}});
    order.createdTime = 1'709'303'400'000 + index;
    order.modifiedTime = 1'709'303'401'250 + index;
    return order;
}

std::vector<Order> sample_orders(std::int64_t count, std::int64_t first_index = 0) {
    std::vector<Order> orders;
    orders.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) orders.push_back(sample_order(first_index + i));
    return orders;
}

// Front-end side: hand 500 orders (the shared list) to the journal. A
// consumer thread takes the events off the channel and drops them, as the
// journal thread would after writing, so the queue does not grow.
void BM_LogOrders500(benchmark::State& state) {
    // The state's list, handed to the journal as the front end does.
    const kelvaro::model::OrderList shared(sample_orders(500));
    auto [sender, receiver] = kelvaro::model::make_channel<kelvaro::journal::LogEvent>();
    std::thread consumer([receiver = std::move(receiver)]() mutable {
        while (receiver.recv()) {
        }
    });
    {
        const kelvaro::journal::OrderLogger logger(std::move(sender));
        for (auto _ : state) logger.log_orders("default:ACC-1001", shared);
    }
    consumer.join();
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_LogOrders500)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The copy alone, freed on the same thread: the part of log_orders that does
// not depend on what the journal thread is doing at the time.
void BM_CopyOrders500(benchmark::State& state) {
    const std::vector<Order> orders = sample_orders(500);
    for (auto _ : state) {
        std::vector<Order> copy = orders;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyOrders500)->UseRealTime()->Unit(benchmark::kMicrosecond);

class TempJournalDir {
public:
    TempJournalDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvaro-bench-journal-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    TempJournalDir(const TempJournalDir&) = delete;
    TempJournalDir& operator=(const TempJournalDir&) = delete;
    ~TempJournalDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Journal side: rows per second written by kelvaro::journal::journal_orders, the journal
// thread's work per event, in batches of 100 new orders, every insert its own
// commit. Argument 0 runs the journal as it opens (synchronous=NORMAL),
// argument 1 with synchronous=FULL for comparison.
void BM_JournalRows(benchmark::State& state) {
    constexpr std::int64_t kBatch = 100;
    const TempJournalDir dir;
    auto journal = kelvaro::journal::open_order_journal(dir.path() / "orders.db");
    if (dir.path().empty() || !journal) {
        state.SkipWithError(journal ? "no temporary directory" : journal.error().c_str());
        return;
    }
    if (state.range(0) == 1 && !journal->exec("PRAGMA synchronous=FULL;")) {
        state.SkipWithError("cannot set synchronous=FULL");
        return;
    }
    std::int64_t next_index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Order> batch = sample_orders(kBatch, next_index);
        next_index += kBatch;
        state.ResumeTiming();
        if (auto written = kelvaro::journal::journal_orders(*journal, "default:ACC-1001", batch); !written) {
            state.SkipWithError(written.error().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(state.range(0) == 1 ? "synchronous=FULL" : "synchronous=NORMAL");
}
BENCHMARK(BM_JournalRows)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
