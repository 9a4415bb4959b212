// common/key_index.hpp — finds a repeated key while an object's members are gathered, for
// the JSON readers, which keep a repeated key at its first position with its last value.
// One flat table of positions, probed in place: no node a key, and a look-up seldom
// touches more than one cache line. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace bv {

class KeyIndex {
 public:
  // Starts over for an object expected to hold about `members` keys; it may hold more.
  void clear(std::size_t members) {
    std::size_t size = MIN_SLOTS;
    while (size < members * 2) size *= 2;
    slots_.assign(size, 0);
    used_ = 0;
  }

  // Gives the table's memory back when it was sized for many more than `members` keys, so
  // that one huge object does not keep it in a thread that goes on reading small ones.
  void release_beyond(std::size_t members) {
    if (slots_.size() > MIN_SLOTS && slots_.size() > members * 4) {
      slots_ = std::vector<std::uint64_t>();
      used_ = 0;
    }
  }

  // A key's hash, for prefetch() and find_or_add().
  static std::uint64_t hash_of(std::string_view key) {
    return std::hash<std::string_view>{}(key) >> 32;
  }

  // Starts loading the slot a key with this hash is looked up in. An object of thousands
  // of members has a table larger than the cache, where each look-up would otherwise wait
  // on memory for longer than the rest of reading its member takes.
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1)));
  }

  // After clear(): the position of `key` when key_at(position) equals it for a position
  // already added; otherwise adds `key` at `position` (the next one) and returns it.
  template <class KeyAt>
  std::size_t find_or_add(std::string_view key, std::size_t position, const KeyAt& key_at) {
    return find_or_add(key, hash_of(key), position, key_at);
  }

  // The same, with the key's hash_of() at hand.
  template <class KeyAt>
  std::size_t find_or_add(std::string_view key, std::uint64_t hash, std::size_t position,
                          const KeyAt& key_at) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = (hash << 32) | (position + 1);
        if (++used_ * 2 > slots_.size()) grow();
        return position;
      }
      const std::size_t found = (slot & POSITION_MASK) - 1;
      if ((slot >> 32) == hash && std::string_view(key_at(found)) == key) return found;
    }
  }

 private:
  static constexpr std::size_t MIN_SLOTS = 64;
  static constexpr std::uint64_t POSITION_MASK = 0xFFFF'FFFF;

  // Every slot keeps its key's hash, so the keys need not be read again.
  void grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = (slot >> 32) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  // Each 0 when free, else the key's hash (its high half) above its position plus one.
  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

}  // namespace bv
