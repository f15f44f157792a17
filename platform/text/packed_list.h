// A list of fixed-width records kept compact: each entry is stored as its
// bytes with every run of blanks or NULs written as a count, so an e-mail
// entry of 1,044 bytes that holds a short address takes a few dozen. An entry
// comes back whole, every field exactly as it was stored (same widths, same
// cuts); entries are read and written by value.
#pragma once
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace text {

namespace packing {
std::string pack(const void* bytes, size_t size);
void unpack(const std::string& packed, void* bytes, size_t size);
}  // namespace packing

template <class T>
class PackedList {
  static_assert(std::is_trivially_copyable_v<T>, "entries are stored as their bytes");

 public:
  using value_type = T;

  // Reads entries by value, in order.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;
    const_iterator() = default;
    const_iterator(const PackedList* list, size_t i) : list_(list), i_(i) {}
    T operator*() const { return (*list_)[i_]; }
    T operator[](difference_type n) const { return (*list_)[i_ + n]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { return const_iterator(list_, i_++); }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { return const_iterator(list_, i_--); }
    const_iterator& operator+=(difference_type n) { return i_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= n, *this; }
    const_iterator operator+(difference_type n) const { return const_iterator(list_, i_ + n); }
    const_iterator operator-(difference_type n) const { return const_iterator(list_, i_ - n); }
    difference_type operator-(const const_iterator& o) const { return difference_type(i_) - difference_type(o.i_); }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }
    size_t index() const { return i_; }

   private:
    const PackedList* list_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = const_iterator;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { std::vector<std::string>().swap(entries_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }

  T operator[](size_t i) const {
    T e;
    packing::unpack(entries_[i], &e, sizeof e);
    return e;
  }
  T front() const { return (*this)[0]; }
  T back() const { return (*this)[entries_.size() - 1]; }
  void set(size_t i, const T& e) { entries_.at(i) = packing::pack(&e, sizeof e); }
  void push_back(const T& e) { entries_.push_back(packing::pack(&e, sizeof e)); }
  const_iterator insert(const_iterator pos, const T& e) {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos.index()), packing::pack(&e, sizeof e));
    return pos;
  }
  void resize(size_t n) {
    if (n < entries_.size()) return entries_.resize(n);
    const T blank{};
    while (entries_.size() < n) push_back(blank);
  }
  // The entries as a plain list.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

 private:
  std::vector<std::string> entries_;
};

}  // namespace text
