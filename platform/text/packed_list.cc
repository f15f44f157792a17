/*
 * Packs records by writing runs of blanks and NULs as counts, and keeps the packed bytes in one
 * sequence that begins in memory and moves to a temporary file once it is long. Appending gives
 * back a Slot, which read needs to find the bytes again; the Index keeps the slots in list order,
 * so a list can be changed in the middle without moving stored bytes. Offsets mean the same in
 * memory and in the file, and hold until clear. A failed move or write leaves the bytes in memory
 * and is noted for the whole process.
 */
#include "platform/text/packed_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/files/write_all.h"

namespace text::packing {

// The packed form: pieces of (count of literal bytes, the bytes, count of a
// run, the run's byte), counts as 16-bit numbers, until the record ends.
namespace {
constexpr size_t kMinRun = 4;  // shorter runs stay literal

void put16(std::string& s, size_t n) {
  s.push_back(static_cast<char>(n & 0xFF));
  s.push_back(static_cast<char>((n >> 8) & 0xFF));
}
size_t get16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<size_t>(static_cast<unsigned char>(s[at + 1])) << 8);
}
}  // namespace

std::string pack(const void* bytes, size_t size) {
  const char* b = static_cast<const char*>(bytes);
  std::string out;
  size_t i = 0;
  // "AB", 40 blanks and "C" become two pieces: 2, "AB", 40, blank, then 1, "C", 0, NUL; 43 bytes
  // take 13.
  while (i < size) {
    // Literal bytes up to the next run long enough to be worth a count.
    size_t lit = i, run = i, run_len = 0;
    while (run < size) {
      const char c = b[run];
      if (c == ' ' || c == '\0') {
        size_t j = run;
        while (j < size && b[j] == c && j - run < 0xFFFF) ++j;
        // A run that reaches the end of the record is counted even when it is short, as no literal
        // bytes follow it.
        if (j - run >= kMinRun || j == size) {
          run_len = j - run;
          break;
        }
        run = j;
      } else {
        ++run;
      }
      // One step adds at most three bytes, so n ends at 0xFFF2 or less. The piece then has no run,
      // and the next one goes on from here.
      if (run - lit >= 0xFFF0) break;  // a literal count fits 16 bits
    }
    const size_t n = run - lit;
    put16(out, n);
    out.append(b + lit, n);
    put16(out, run_len);
    // Without a run, b[run] may lie just past the record, so a NUL stands in its place.
    out.push_back(run_len ? b[run] : '\0');
    i = run + run_len;
  }
  out.shrink_to_fit();
  return out;
}

void unpack(const std::string& packed, void* bytes, size_t size) {
  char* b = static_cast<char*>(bytes);
  size_t at = 0, i = 0;
  // Counts are taken as they stand: packed must come from pack, for a record of this same size.
  while (at + 5 <= packed.size() && i < size) {
    const size_t n = get16(packed, at);
    at += 2;
    std::memcpy(b + i, packed.data() + at, n);
    at += n;
    i += n;
    const size_t run = get16(packed, at);
    std::memset(b + i, packed[at + 2], run);
    at += 3;
    i += run;
  }
}

Store::~Store() { clear(); }

void Store::clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Swapping with an empty string gives the memory back, which clearing the string need not do.
  std::string().swap(memory_);
  std::string().swap(pending_);
  end_ = 0;
  no_file_ = false;
  next_write_ = kPendingWrite;
}

namespace {

std::mutex failure_mutex;
std::string first_failure;  // guarded by failure_mutex

void note_failure(const std::string& folder, int e) {
  std::lock_guard<std::mutex> lock(failure_mutex);
  if (first_failure.empty()) first_failure = folder + ": " + std::strerror(e);
}

}  // namespace

std::string take_spill_failure() {
  std::lock_guard<std::mutex> lock(failure_mutex);
  // Read and emptied under one lock, so a failure noted by another thread meanwhile is kept for
  // the next call.
  return std::exchange(first_failure, std::string());
}

void Store::spill() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir && *dir ? dir : "/tmp";
  std::string name = folder + "/trv07-list-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    note_failure(folder, errno);
    no_file_ = true;  // the entries stay in memory
    return;
  }
  ::unlink(name.c_str());
  // Written from the start of the file, so slots already handed out stay right. fd_ is set only
  // after this succeeds; until then read and append keep to memory_.
  if (const int e = files::write_all(fd, memory_); e != 0) {
    ::close(fd);
    note_failure(folder, e);
    no_file_ = true;
    return;
  }
  fd_ = fd;
  folder_ = folder;
  std::string().swap(memory_);
}

Store::Slot Store::append(const std::string& bytes) {
  Slot slot;
  slot.offset = end_;
  slot.size = bytes.size();
  end_ += bytes.size();
  if (fd_ < 0) {
    memory_ += bytes;
    if (memory_.size() >= kInMemory && !no_file_) spill();
    return slot;
  }
  pending_ += bytes;
  if (pending_.size() >= next_write_) {
    // Written at its place: everything before it is in the file already.
    const uint64_t at = end_ - pending_.size();
    // The place is given outright, so a write that failed part-way is simply written over by the
    // next try.
    if (const int e = files::pwrite_all(fd_, pending_, static_cast<off_t>(at)); e == 0) {
      pending_.clear();
      next_write_ = kPendingWrite;
    } else {
      // Kept in memory, every entry as right as ever; tried again only when
      // twice as much waits, so a full disk does not cost a write an entry.
      note_failure(folder_, e);
      // A failure with 65,600 bytes waiting puts the next try at 131,200; a success goes back to
      // kPendingWrite.
      next_write_ = 2 * pending_.size();
    }
  }
  return slot;
}

namespace {

// Seven bits a byte, lowest first, the high bit telling that more follow: 300 is written as AC 02.
void put_varint(std::string& s, uint64_t v) {
  while (v >= 0x80) {
    s.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  s.push_back(static_cast<char>(v));
}
uint64_t get_varint(const std::string& s, size_t* at) {
  uint64_t v = 0;
  for (int shift = 0; *at < s.size(); shift += 7) {
    const auto b = static_cast<unsigned char>(s[(*at)++]);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return v;
}
// A distance that may go back (an entry written again lies further on, the
// next one back where the list had reached) as an unsigned number.
uint64_t zigzag(int64_t d) { return (static_cast<uint64_t>(d) << 1) ^ static_cast<uint64_t>(d >> 63); }
// The low bit holds the sign: 0, 1, 2, 3 stand for 0, -1, 1, -2, so short steps back also take one
// byte.
int64_t unzigzag(uint64_t z) { return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1); }

// Slots at 0 of size 40 and at 40 of size 35 are coded as 0, 40, 0, 35. *end must be 0 for a
// block's first slot, as decode and at start there.
void put_slot(std::string& code, uint64_t* end, Store::Slot slot) {
  put_varint(code, zigzag(static_cast<int64_t>(slot.offset) - static_cast<int64_t>(*end)));
  put_varint(code, slot.size);
  *end = slot.offset + slot.size;
}

}  // namespace

size_t Store::Index::block_of(size_t i) const {
  // Finds the first block that starts after i and steps back one: with starts 0, 128, 200, entry
  // 128 is in block 1. The list must not be empty.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

std::vector<Store::Slot> Store::Index::decode(const Block& b) const {
  std::vector<Slot> out;
  out.reserve(b.count + 1);
  size_t at = 0;
  uint64_t end = 0;
  for (uint32_t k = 0; k < b.count; ++k) {
    Slot s;
    s.offset = static_cast<uint64_t>(static_cast<int64_t>(end) + unzigzag(get_varint(b.code, &at)));
    s.size = get_varint(b.code, &at);
    end = s.offset + s.size;
    out.push_back(s);
  }
  return out;
}

// Writes the slots as block `block`, split in two when they are too many.
void Store::Index::encode(size_t block, const std::vector<Slot>& slots) {
  // 129 slots become blocks of 64 and 65.
  const size_t first = slots.size() > kBlock ? slots.size() / 2 : slots.size();
  for (size_t part = 0; part < 2; ++part) {
    const size_t from = part ? first : 0, to = part ? slots.size() : first;
    if (part && from == to) break;
    if (part) {
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block + 1), Block{});
      starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(block + 1), starts_[block] + first);
    }
    // Taken after the insertion above, which may move the blocks.
    Block& b = blocks_[block + part];
    b = Block{};
    for (size_t k = from; k < to; ++k) put_slot(b.code, &b.end, slots[k]);
    b.code.shrink_to_fit();
    b.count = static_cast<uint32_t>(to - from);
  }
}

Store::Slot Store::Index::at(size_t i) const {
  if (i >= size_) throw std::out_of_range("packed list entry " + std::to_string(i));
  const size_t k = block_of(i);
  const Block& b = blocks_[k];
  size_t at = 0;
  uint64_t end = 0;
  Slot s;
  // Each offset builds on the one before, so the block is read from its start up to entry i.
  for (size_t n = starts_[k]; n <= i; ++n) {
    s.offset = static_cast<uint64_t>(static_cast<int64_t>(end) + unzigzag(get_varint(b.code, &at)));
    s.size = get_varint(b.code, &at);
    end = s.offset + s.size;
  }
  return s;
}

void Store::Index::push_back(Slot slot) {
  if (blocks_.empty() || blocks_.back().count == kBlock) {
    if (!blocks_.empty()) blocks_.back().code.shrink_to_fit();
    blocks_.emplace_back();
    starts_.push_back(size_);
  }
  Block& b = blocks_.back();
  put_slot(b.code, &b.end, slot);
  ++b.count;
  ++size_;
}

void Store::Index::set(size_t i, Slot slot) {
  if (i >= size_) throw std::out_of_range("packed list entry " + std::to_string(i));
  const size_t k = block_of(i);
  // A changed slot also changes the distance of the one after it, so the whole block is coded
  // again; other blocks do not depend on it.
  std::vector<Slot> slots = decode(blocks_[k]);
  slots[i - starts_[k]] = slot;
  encode(k, slots);
}

void Store::Index::insert(size_t i, Slot slot) {
  if (i >= size_) return push_back(slot);
  const size_t k = block_of(i);
  std::vector<Slot> slots = decode(blocks_[k]);
  slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(i - starts_[k]), slot);
  // Must come before encode: a block split off there gets a start that already counts the new
  // slot.
  for (size_t j = k + 1; j < starts_.size(); ++j) ++starts_[j];
  ++size_;
  encode(k, slots);
}

void Store::Index::truncate(size_t n) {
  if (n >= size_) return;
  if (n == 0) return clear();
  // The block of the last entry kept, so a cut at a block's edge leaves no empty block behind.
  const size_t k = block_of(n - 1);
  std::vector<Slot> slots = decode(blocks_[k]);
  slots.resize(n - starts_[k]);
  blocks_.resize(k + 1);
  starts_.resize(k + 1);
  size_ = n;
  encode(k, slots);
}

void Store::Index::clear() {
  std::vector<Block>().swap(blocks_);
  std::vector<size_t>().swap(starts_);
  size_ = 0;
}

std::string Store::read(Slot slot) const {
  std::string out(slot.size, '\0');
  if (fd_ < 0) return memory_.substr(slot.offset, slot.size);
  // Appends and writes take whole entries, so an entry lies wholly in the file or wholly in
  // pending_.
  const uint64_t in_file = end_ - pending_.size();
  if (slot.offset >= in_file) return pending_.substr(slot.offset - in_file, slot.size);
  size_t done = 0;
  while (done < slot.size) {
    ssize_t n = ::pread(fd_, out.data() + done, slot.size - done, static_cast<off_t>(slot.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace text::packing
