// Cryptokey routing table: which peer owns which IP prefixes.
//
//   AllowedIps<Peer*> table;
//   table.insert(*IpPrefix::parse("10.0.0.0/24"), peer);   // host bits cleared
//   Peer* p = table.lookup_v4(ip_header + 16).value_or(nullptr);  // outgoing: by destination
//   if (table.lookup_v4(ip_header + 12) != sender) drop;          // incoming: source check
//
// A prefix has one owner: inserting it for one peer takes it from any
// other. Lookup picks the longest matching prefix; the two families are
// kept apart. Each family is a path-compressed binary trie, so a lookup
// visits at most one node per distinct prefix length on its path.
//
// PeerId is any small copyable, equality-comparable handle (a pointer, an
// index). The table is not thread-safe: guard it with a reader/writer lock
// (lookups are const).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/routing/ip_prefix.h"

namespace kelvo::wg {

template <typename PeerId>
class AllowedIps {
 public:
  void insert(const IpPrefix& prefix, PeerId peer) {
    const IpPrefix key = prefix.masked();
    Slot* slot = &root(key.address.family);
    while (true) {
      Node* node = slot->get();
      if (node == nullptr) {
        *slot = make_node(key, peer);
        return;
      }
      const std::size_t limit = std::min<std::size_t>(node->length, key.length);
      const std::size_t common = common_bits(node->key, key.address.bytes, limit);
      if (common == node->length && node->length == key.length) {
        node->peer = peer;
        return;
      }
      if (common == node->length) {  // node is a shorter prefix of key: descend
        slot = &node->child[bit_at(key.address.bytes, node->length)];
        continue;
      }
      if (common == key.length) {  // key is a shorter prefix of node: insert above it
        auto above = make_node(key, peer);
        above->child[bit_at(node->key, key.length)] = std::move(*slot);
        *slot = std::move(above);
        return;
      }
      // They diverge: a branch node without owner joins both.
      IpPrefix branch_prefix{key.address, static_cast<std::uint8_t>(common)};
      auto branch = make_node(branch_prefix.masked(), std::nullopt);
      const int key_side = bit_at(key.address.bytes, common);
      branch->child[key_side] = make_node(key, peer);
      branch->child[1 - key_side] = std::move(*slot);
      *slot = std::move(branch);
      return;
    }
  }

  // Removes exactly this prefix (after masking); false when absent.
  bool remove(const IpPrefix& prefix) {
    const IpPrefix key = prefix.masked();
    bool removed = false;
    prune(root(key.address.family), [&](Node& n) {
      if (n.length == key.length && n.key == key.address.bytes && n.peer) {
        n.peer.reset();
        removed = true;
      }
    });
    return removed;
  }

  void remove_peer(PeerId peer) {
    for (Slot& r : roots_) {
      prune(r, [&](Node& n) {
        if (n.peer == peer) n.peer.reset();
      });
    }
  }

  void clear() {
    for (Slot& r : roots_) r.reset();
  }

  std::optional<PeerId> lookup(const IpAddress& address) const {
    return find(roots_[index(address.family)].get(), address.bytes.data(), address.max_prefix());
  }
  std::optional<PeerId> lookup_v4(const std::uint8_t* address4) const {
    std::array<std::uint8_t, 16> padded{};
    std::copy_n(address4, 4, padded.begin());
    return find(roots_[0].get(), padded.data(), 32);
  }
  std::optional<PeerId> lookup_v6(const std::uint8_t* address16) const { return find(roots_[1].get(), address16, 128); }

  // The peer's prefixes, IPv4 first, each family in ascending order.
  std::vector<IpPrefix> prefixes_of(PeerId peer) const {
    std::vector<IpPrefix> out;
    for (std::size_t f = 0; f < roots_.size(); ++f) {
      collect(roots_[f].get(), f == 0 ? IpFamily::kV4 : IpFamily::kV6, peer, out);
    }
    return out;
  }

  bool empty() const { return !roots_[0] && !roots_[1]; }

 private:
  struct Node {
    std::array<std::uint8_t, 16> key{};
    std::uint8_t length = 0;
    std::optional<PeerId> peer;
    std::unique_ptr<Node> child[2];
  };
  using Slot = std::unique_ptr<Node>;

  static std::size_t index(IpFamily f) { return f == IpFamily::kV4 ? 0 : 1; }
  Slot& root(IpFamily f) { return roots_[index(f)]; }

  static Slot make_node(const IpPrefix& prefix, std::optional<PeerId> peer) {
    auto node = std::make_unique<Node>();
    node->key = prefix.address.bytes;
    node->length = prefix.length;
    node->peer = peer;
    return node;
  }

  static int bit_at(const std::array<std::uint8_t, 16>& bytes, std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }
  static int bit_at(const std::uint8_t* bytes, std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

  // Number of leading bits a and b share, at most `limit`.
  static std::size_t common_bits(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    for (std::size_t i = 0; i * 8 < limit; ++i) {
      const auto diff = static_cast<std::uint8_t>(a[i] ^ b[i]);
      if (diff != 0) return std::min<std::size_t>(limit, i * 8 + static_cast<std::size_t>(std::countl_zero(diff)));
    }
    return limit;
  }
  static std::size_t common_bits(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                                 std::size_t limit) {
    return common_bits(a.data(), b.data(), limit);
  }

  static std::optional<PeerId> find(const Node* node, const std::uint8_t* address, std::size_t max_bits) {
    std::optional<PeerId> best;
    while (node != nullptr && common_bits(node->key.data(), address, node->length) == node->length) {
      if (node->peer) best = node->peer;
      if (node->length >= max_bits) break;
      node = node->child[bit_at(address, node->length)].get();
    }
    return best;
  }

  // Applies `visit` to every node, then removes nodes left without owner
  // and with fewer than two children (keeping the trie compressed).
  template <typename Visit>
  static void prune(Slot& slot, Visit&& visit) {
    if (!slot) return;
    visit(*slot);
    prune(slot->child[0], visit);
    prune(slot->child[1], visit);
    if (slot->peer) return;
    if (!slot->child[0] && !slot->child[1]) {
      slot.reset();
    } else if (!slot->child[0] || !slot->child[1]) {
      Slot only = std::move(slot->child[0] ? slot->child[0] : slot->child[1]);
      slot = std::move(only);
    }
  }

  static void collect(const Node* node, IpFamily family, const PeerId& peer, std::vector<IpPrefix>& out) {
    if (node == nullptr) return;
    if (node->peer == peer) {
      IpPrefix p;
      p.address.family = family;
      p.address.bytes = node->key;
      p.length = node->length;
      out.push_back(p);
    }
    collect(node->child[0].get(), family, peer, out);
    collect(node->child[1].get(), family, peer, out);
  }

  std::array<Slot, 2> roots_;
};

}  // namespace kelvo::wg
