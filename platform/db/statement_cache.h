// The statements a connection keeps ready (compiled by the library, or
// prepared on the server), found by their text: a statement run again is
// taken from here instead of being made afresh. The room is bounded, so that
// a program that makes ever new texts cannot fill the memory; what does not
// fit is made for its one run.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

namespace db {

template <class Kept>
class StatementCache {
 public:
  explicit StatementCache(size_t room) : room_(room) {}

  Kept* find(const std::string& key) {
    auto it = kept_.find(key);
    return it == kept_.end() ? nullptr : &it->second;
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
    for (auto it = kept_.begin(); it != kept_.end();) it = drop(it->second) ? kept_.erase(it) : std::next(it);
  }
  template <class Each>
  void each(Each each) {
    for (auto& entry : kept_) each(entry.second);
  }
  void clear() { kept_.clear(); }

 private:
  size_t room_;
  std::unordered_map<std::string, Kept> kept_;  // references stay valid as it grows
};

}  // namespace db
