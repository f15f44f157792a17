// A list of fixed-width records kept compact: each entry is stored as its
// bytes with every run of blanks or NULs written as a count, so an e-mail
// entry of 1,044 bytes that holds a short address takes a few dozen, and a
// long list moves to a temporary file, leaving 8 bytes an entry in memory.
// An entry comes back whole, every field exactly as it was stored (same
// widths, same cuts); entries are read and written by value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace text {

namespace packing {
std::string pack(const void* bytes, size_t size);
void unpack(const std::string& packed, void* bytes, size_t size);

// Where packed entries are kept: in memory while they are few, then in a
// temporary file of their own (under $TMPDIR, removed at once), so that a
// long run's lists take a few bytes of memory an entry.
class Store {
 public:
  // Where an entry is: 40 bits of offset, 24 of size, 8 bytes an entry.
  struct Slot {
    uint64_t offset : 40 = 0;
    uint64_t size : 24 = 0;
  };
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  Slot append(const std::string& bytes);
  std::string read(Slot slot) const;
  void clear();

 private:
  static constexpr size_t kInMemory = 1 << 20;
  void spill();
  std::string memory_;
  int fd_ = -1;
  bool no_file_ = false;  // the temporary file could not be made
  uint64_t end_ = 0;      // bytes kept so far, in memory or in the file
  std::string pending_;   // appended to the file, not yet written
};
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

  PackedList() = default;
  PackedList(const PackedList&) = delete;
  PackedList& operator=(const PackedList&) = delete;

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  void clear() {
    std::vector<packing::Store::Slot>().swap(slots_);
    store_.clear();
  }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }

  T operator[](size_t i) const {
    T e;
    packing::unpack(store_.read(slots_[i]), &e, sizeof e);
    return e;
  }
  T front() const { return (*this)[0]; }
  T back() const { return (*this)[slots_.size() - 1]; }
  // An entry written again takes new room; the old is not reused.
  void set(size_t i, const T& e) { slots_.at(i) = store_.append(packing::pack(&e, sizeof e)); }
  void push_back(const T& e) { slots_.push_back(store_.append(packing::pack(&e, sizeof e))); }
  const_iterator insert(const_iterator pos, const T& e) {
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(pos.index()),
                  store_.append(packing::pack(&e, sizeof e)));
    return pos;
  }
  void resize(size_t n) {
    if (n < slots_.size()) return slots_.resize(n);
    const T blank{};
    while (slots_.size() < n) push_back(blank);
  }
  // The entries as a plain list.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

 private:
  packing::Store store_;
  std::vector<packing::Store::Slot> slots_;
};

}  // namespace text
