#pragma once
// A private temporary directory (mode 0700), removed with everything in it
// when its owner lets it go.

#include <filesystem>

#include "model/error.hpp"

namespace kelvaro::bench {

class TempDir {
public:
    static model::Result<TempDir> create();

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove();

    std::filesystem::path path_;
};

}  // namespace kelvaro::bench
