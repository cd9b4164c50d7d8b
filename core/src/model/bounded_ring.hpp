#pragma once
// A sequence with a fixed upper bound on its length: appending to a full ring
// drops its oldest element. Storage grows up to the bound on first use and
// never past it, so memory stays bounded however many elements pass through.
//
//     BoundedRing<int> ring(3);
//     for (int i = 1; i <= 5; ++i) ring.push_back(i);   // holds 3, 4, 5
//     ring.front() == 3; ring.back() == 5; ring[1] == 4;
//
// Index 0 is the oldest element, size() - 1 the newest.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelvaro::model {

template <class T>
class BoundedRing {
public:
    explicit BoundedRing(std::size_t bound) : bound_(bound) {}

    std::size_t bound() const { return bound_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The elements the storage holds room for (never more than the bound).
    std::size_t capacity() const { return slots_.capacity(); }

    // Appends `value`; a full ring first drops its oldest element.
    void push_back(T value) {
        if (bound_ == 0) return;
        if (size_ == bound_) {
            // Full: the newest takes the oldest one's slot.
            slots_[first_] = std::move(value);
            first_ = (first_ + 1) % bound_;
            return;
        }
        if (size_ < slots_.size()) {
            // A slot freed by pop_front follows the newest element.
            slots_[slot(size_)] = std::move(value);
            ++size_;
            return;
        }
        // Every slot is in use and there is room to grow: lay the elements
        // out oldest first, then append (the storage is reserved once, whole).
        if (first_ != 0) {
            std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(first_), slots_.end());
            first_ = 0;
        }
        if (slots_.capacity() < bound_) slots_.reserve(bound_);
        slots_.push_back(std::move(value));
        ++size_;
    }

    // Drops the oldest element. Precondition: !empty().
    void pop_front() {
        first_ = (first_ + 1) % slots_.size();
        --size_;
        if (size_ == 0) first_ = 0;
    }

    void clear() {
        slots_.clear();
        first_ = 0;
        size_ = 0;
    }

    // Precondition for the accessors: index < size(), and !empty().
    T& operator[](std::size_t index) { return slots_[slot(index)]; }
    const T& operator[](std::size_t index) const { return slots_[slot(index)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

private:
    // The storage slot of the element `index` places after the oldest.
    std::size_t slot(std::size_t index) const { return (first_ + index) % slots_.size(); }

    std::size_t bound_;
    std::vector<T> slots_;
    std::size_t first_ = 0;  // slot of the oldest element
    std::size_t size_ = 0;
};

}  // namespace kelvaro::model
