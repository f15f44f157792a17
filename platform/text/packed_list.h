// A list of fixed-width records kept compact: each entry is stored as its
// bytes with every run of blanks or NULs written as a count, so an e-mail
// entry of 1,044 bytes that holds a short address takes a few dozen, and a
// long list moves to a temporary file, leaving about 3 bytes an entry in
// memory (where each entry is, in a compact index).
// An entry comes back whole, every field exactly as it was stored (same
// widths, same cuts); entries are read and written by value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace text {

namespace packing {
std::string pack(const void* bytes, size_t size);
void unpack(const std::string& packed, void* bytes, size_t size);

// Why a list could not keep its entries in its temporary file ("FOLDER:
// REASON", UTF-8), the first time it happened in this process since the last
// call; empty when every list could. Such a list keeps them in memory
// instead, every entry as right as ever, only the memory grows.
std::string take_spill_failure();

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

  // Where each entry of a list is, in list order. Entries appended one after
  // another lie one after another, so each place is written as its distance
  // from the end of the entry before it (0 nearly always) and its size, a
  // byte or two each, in blocks of at most kBlock entries.
  class Index {
   public:
    size_t size() const { return size_; }
    Slot at(size_t i) const;
    void push_back(Slot slot);
    void set(size_t i, Slot slot);
    void insert(size_t i, Slot slot);
    void truncate(size_t n);
    void clear();

   private:
    static constexpr size_t kBlock = 128;
    struct Block {
      std::string code;
      uint32_t count = 0;
      uint64_t end = 0;  // where the block's last entry ends
    };
    size_t block_of(size_t i) const;
    std::vector<Slot> decode(const Block& b) const;
    void encode(size_t block, const std::vector<Slot>& slots);
    std::vector<Block> blocks_;
    std::vector<size_t> starts_;  // list position of each block's first entry
    size_t size_ = 0;
  };

 private:
  static constexpr size_t kInMemory = 1 << 20;
  static constexpr size_t kPendingWrite = 64 * 1024;
  void spill();
  std::string memory_;
  int fd_ = -1;
  std::string folder_;    // of the temporary file
  bool no_file_ = false;  // the temporary file could not be made
  uint64_t end_ = 0;      // bytes kept so far, in memory or in the file
  std::string pending_;   // appended to the file, not yet written
  size_t next_write_ = kPendingWrite;  // pending bytes that are written to the file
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
  // A copy holds the same entries in a store of its own.
  PackedList(const PackedList& other) { *this = other; }
  PackedList& operator=(const PackedList& other) {
    if (this == &other) return *this;
    clear();
    for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
    return *this;
  }

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.size() == 0; }
  void clear() {
    slots_.clear();
    store_.clear();
  }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }

  T operator[](size_t i) const {
    T e;
    packing::unpack(store_.read(slots_.at(i)), &e, sizeof e);
    return e;
  }
  T front() const { return (*this)[0]; }
  T back() const { return (*this)[slots_.size() - 1]; }
  // An entry written again takes new room; the old is not reused.
  void set(size_t i, const T& e) {
    if (i >= slots_.size()) throw std::out_of_range("PackedList::set");
    slots_.set(i, store_.append(packing::pack(&e, sizeof e)));
  }
  void push_back(const T& e) { slots_.push_back(store_.append(packing::pack(&e, sizeof e))); }
  const_iterator insert(const_iterator pos, const T& e) {
    slots_.insert(pos.index(), store_.append(packing::pack(&e, sizeof e)));
    return pos;
  }
  void resize(size_t n) {
    if (n < slots_.size()) return slots_.truncate(n);
    const T blank{};
    while (slots_.size() < n) push_back(blank);
  }
  // The entries of a plain list, in its order, instead of these.
  PackedList& operator=(const std::vector<T>& entries) {
    clear();
    for (const T& e : entries) push_back(e);
    return *this;
  }
  // The entries as a plain list.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

 private:
  packing::Store store_;
  packing::Store::Index slots_;
};

}  // namespace text
