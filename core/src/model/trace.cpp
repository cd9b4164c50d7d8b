#include "model/trace.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace kelvaro::model {

void write_trace_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // standard error is gone: trace lines are best effort
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace kelvaro::model
