// The statements a connection keeps ready (compiled by the library, or
// prepared on the server), found by their text: a statement run again is
// taken from here instead of being made afresh. The room is bounded, so that
// a program that makes ever new texts cannot fill the memory; what does not
// fit is made for its one run.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace db {

// A statement's text hashed by its length, its first and its last 64 bytes:
// a long statement (an add of a row of sixty columns) is not read whole for
// its hash on every run. Texts that share those are told apart by comparing
// them whole, as any two texts of one hash are.
struct StatementTextHash {
  size_t operator()(const std::string& text) const noexcept {
    const std::hash<std::string_view> hash;
    const std::string_view t = text;
    if (t.size() <= 128) return hash(t);
    return hash(t.substr(0, 64)) ^ (hash(t.substr(t.size() - 64)) * 31) ^ t.size();
  }
};

template <class Kept>
class StatementCache {
 public:
  explicit StatementCache(size_t room) : room_(room) {}

  Kept* find(const std::string& key) {
    // A text asked for again from the same place (a statement text that
    // its caller keeps) is looked for there first, and compared whole.
    Entry*& recent = recent_[(reinterpret_cast<uintptr_t>(key.data()) >> 3) % kRecent];
    if (recent && recent->first == key) return &recent->second;
    auto it = kept_.find(key);
    if (it == kept_.end()) return nullptr;
    recent = &*it;
    return &it->second;
  }
  bool full() const { return kept_.size() >= room_; }
  // Keeps `kept` under `key` while there is room: where it is kept, or null.
  Kept* keep(const std::string& key, Kept kept) {
    if (full()) return nullptr;
    return &kept_.insert_or_assign(key, std::move(kept)).first->second;
  }
  // Forgets the statements for which `drop` holds.
  template <class Drop>
  void forget_if(Drop drop) {
    recent_.fill(nullptr);
    for (auto it = kept_.begin(); it != kept_.end();) it = drop(it->second) ? kept_.erase(it) : std::next(it);
  }
  template <class Each>
  void each(Each each) {
    for (auto& entry : kept_) each(entry.second);
  }
  void clear() {
    recent_.fill(nullptr);
    kept_.clear();
  }

 private:
  using Map = std::unordered_map<std::string, Kept, StatementTextHash>;
  using Entry = typename Map::value_type;
  static constexpr size_t kRecent = 64;
  size_t room_;
  Map kept_;  // references stay valid as it grows
  // The entries last found, by where their text was asked for from.
  std::array<Entry*, kRecent> recent_{};
};

}  // namespace db
