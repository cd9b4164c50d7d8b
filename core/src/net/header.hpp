#pragma once
// One HTTP header as sent or received. Lists of headers keep their order and
// may repeat a name (several Set-Cookie headers, for example).

#include <string>

namespace kelvaro::net {

struct Header {
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};

}  // namespace kelvaro::net
