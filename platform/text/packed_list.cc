#include "platform/text/packed_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
  while (i < size) {
    // Literal bytes up to the next run long enough to be worth a count.
    size_t lit = i, run = i, run_len = 0;
    while (run < size) {
      const char c = b[run];
      if (c == ' ' || c == '\0') {
        size_t j = run;
        while (j < size && b[j] == c && j - run < 0xFFFF) ++j;
        if (j - run >= kMinRun || j == size) {
          run_len = j - run;
          break;
        }
        run = j;
      } else {
        ++run;
      }
      if (run - lit >= 0xFFF0) break;  // a literal count fits 16 bits
    }
    const size_t n = run - lit;
    put16(out, n);
    out.append(b + lit, n);
    put16(out, run_len);
    out.push_back(run_len ? b[run] : '\0');
    i = run + run_len;
  }
  out.shrink_to_fit();
  return out;
}

void unpack(const std::string& packed, void* bytes, size_t size) {
  char* b = static_cast<char*>(bytes);
  size_t at = 0, i = 0;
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
  std::string().swap(memory_);
  std::string().swap(pending_);
  end_ = 0;
  no_file_ = false;
}

void Store::spill() {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/trv07-list-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    no_file_ = true;  // the entries stay in memory
    return;
  }
  ::unlink(name.c_str());
  size_t done = 0;
  while (done < memory_.size()) {
    ssize_t n = ::write(fd, memory_.data() + done, memory_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      no_file_ = true;
      return;
    }
    done += static_cast<size_t>(n);
  }
  fd_ = fd;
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
  if (pending_.size() >= 64 * 1024) {
    // Written at its place: everything before it is in the file already.
    const uint64_t at = end_ - pending_.size();
    if (::pwrite(fd_, pending_.data(), pending_.size(), static_cast<off_t>(at)) ==
        static_cast<ssize_t>(pending_.size()))
      pending_.clear();
  }
  return slot;
}

std::string Store::read(Slot slot) const {
  std::string out(slot.size, '\0');
  if (fd_ < 0) return memory_.substr(slot.offset, slot.size);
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
