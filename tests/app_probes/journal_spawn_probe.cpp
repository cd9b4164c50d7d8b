// Makes every new thread ask for a stack larger than the address space, so
// that spawning the journal thread fails, and prints what kelvaro::journal::OrderLogger::start
// answers.
//
// Exit status: 0 when start failed (its text on stdout), 1 when it started,
// 2 when the thread defaults could not be changed.

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "journal/order_logger.hpp"

int main() {
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return 2;
    const bool huge_stack = pthread_attr_setstacksize(&attributes, SIZE_MAX / 2) == 0 &&
                            pthread_setattr_default_np(&attributes) == 0;
    pthread_attr_destroy(&attributes);
    if (!huge_stack) return 2;

    auto logger = kelvaro::journal::OrderLogger::start();
    if (logger) return 1;
    std::printf("%s\n", logger.error().c_str());
    return 0;
}
