/*
 * Tests prefix parsing and the AllowedIps longest-prefix table. IPv4 and IPv6 are kept in separate
 * families, host bits are cleared on insert, and a re-inserted prefix changes owner. Removing a
 * peer or a prefix leaves other entries intact. A seeded random run compares the table with a
 * brute-force scan after every step.
 */
#include "engine/routing/allowed_ips.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace kelvo::wg {
namespace {

// These helpers dereference the parse result directly, so they are only for text known to be
// valid.
IpPrefix prefix(const char* text) { return *IpPrefix::parse(text); }
IpAddress address(const char* text) { return *IpAddress::parse(text); }

TEST(IpPrefix, ParsesAndRefusesText) {
  // Parsing keeps host bits, and masked() clears them: /13 keeps 10.248 because 255 & 0xf8 = 248.
  EXPECT_EQ(prefix("10.1.2.3/8").masked().to_string(), "10.0.0.0/8");
  EXPECT_EQ(prefix("fd00:1:2:3::7/48").masked().to_string(), "fd00:1:2::/48");
  EXPECT_EQ(prefix("192.0.2.1").length, 32);
  EXPECT_EQ(prefix("::/0").masked().to_string(), "::/0");
  EXPECT_EQ(prefix("10.255.255.255/13").masked().to_string(), "10.248.0.0/13");
  // Refused forms include a missing address or length, lengths past the family width, short
  // addresses, sign, space or zero-padded lengths, zone ids and brackets.
  for (const char* bad : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "::/129", "10.0.0/8", "10.0.0.0/8/8", "10.0.0.0/+8",
                          "10.0.0.0/ 8", "fe80::1%eth0/64", "[::1]/128", "10.0.0.0/0008"}) {
    EXPECT_FALSE(IpPrefix::parse(bad)) << bad;
  }
}

TEST(AllowedIps, LongestPrefixWinsPerFamily) {
  AllowedIps<int> table;
  table.insert(prefix("0.0.0.0/0"), 1);
  table.insert(prefix("10.0.0.0/8"), 2);
  table.insert(prefix("10.1.0.0/16"), 3);
  table.insert(prefix("10.1.2.3/32"), 4);
  table.insert(prefix("10.128.0.0/9"), 5);
  table.insert(prefix("2001:db8::/32"), 6);
  table.insert(prefix("2001:db8:1::/48"), 7);
  table.insert(prefix("::/0"), 8);
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"192.0.2.1", 1},     {"10.200.0.1", 5},    {"10.127.255.255", 2}, {"10.1.9.9", 3},
      {"10.1.2.3", 4},      {"10.1.2.4", 3},      {"2001:db8:1::5", 7},  {"2001:db8:2::5", 6},
      {"2001:db9::1", 8},   {"::ffff:10.1.2.3", 8},
  };
  for (const auto& [addr, peer] : cases) EXPECT_EQ(table.lookup(address(addr)), peer) << addr;
  const std::uint8_t raw[4] = {10, 1, 2, 3};
  EXPECT_EQ(table.lookup_v4(raw), 4);

  AllowedIps<int> v6_only;
  v6_only.insert(prefix("::/0"), 1);
  EXPECT_FALSE(v6_only.lookup(address("1.2.3.4"))) << "families never mix";
}

TEST(AllowedIps, HostBitsClearedAndPrefixesMoveBetweenPeers) {
  AllowedIps<int> table;
  table.insert(prefix("192.168.7.99/24"), 1);
  table.insert(prefix("fd00::1/64"), 1);
  EXPECT_EQ(table.prefixes_of(1), (std::vector<IpPrefix>{prefix("192.168.7.0/24"), prefix("fd00::/64")}));

  // Inserting an existing prefix for another peer moves it, so peer 1 no longer lists it.
  table.insert(prefix("192.168.7.0/24"), 2);
  EXPECT_EQ(table.lookup(address("192.168.7.5")), 2);
  EXPECT_EQ(table.prefixes_of(1), std::vector<IpPrefix>{prefix("fd00::/64")});
  EXPECT_EQ(table.prefixes_of(2), std::vector<IpPrefix>{prefix("192.168.7.0/24")});

  // Removal masks first, so fd00::7/64 removes fd00::/64. A second removal finds nothing and
  // returns false.
  EXPECT_TRUE(table.remove(prefix("fd00::7/64")));
  EXPECT_FALSE(table.remove(prefix("fd00::/64")));
  EXPECT_FALSE(table.lookup(address("fd00::1")));
}

TEST(AllowedIps, RemovingAPeerKeepsEveryoneElsesRoutes) {
  AllowedIps<int> table;
  table.insert(prefix("10.0.0.0/8"), 1);
  table.insert(prefix("10.0.0.0/24"), 2);
  table.insert(prefix("10.0.1.0/24"), 1);
  table.insert(prefix("10.0.0.128/25"), 3);
  table.remove_peer(1);
  EXPECT_TRUE(table.prefixes_of(1).empty());
  EXPECT_FALSE(table.lookup(address("10.9.9.9")));
  EXPECT_FALSE(table.lookup(address("10.0.1.1")));
  EXPECT_EQ(table.lookup(address("10.0.0.1")), 2);
  EXPECT_EQ(table.lookup(address("10.0.0.200")), 3);
  table.remove_peer(2);
  table.remove_peer(3);
  EXPECT_TRUE(table.empty());
}

// Random inserts, moves and removals checked against a brute-force scan.
TEST(AllowedIps, AgreesWithLinearScanUnderChurn) {
  // The fixed seed makes every run identical, so a failing step number can be replayed.
  std::mt19937 rng(12345);
  for (IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    AllowedIps<int> table;
    std::map<std::pair<std::array<std::uint8_t, 16>, int>, int> reference;  // (key, length) -> peer
    const std::size_t bytes = family == IpFamily::kV4 ? 4 : 16;
    const auto random_address = [&] {
      IpAddress a;
      a.family = family;
      // A small alphabet makes prefixes overlap often.
      for (std::size_t i = 0; i < bytes; ++i) a.bytes[i] = static_cast<std::uint8_t>(rng() % 4 * 0x41);
      return a;
    };
    for (int step = 0; step < 3000; ++step) {
      // Actions 0 to 6 insert, 7 removes a whole peer, and 8 removes one known prefix. Action 9,
      // or 8 when the reference is empty, only probes.
      const int action = static_cast<int>(rng() % 10);
      if (action < 7) {
        IpPrefix p{random_address(), static_cast<std::uint8_t>(rng() % (bytes * 8 + 1))};
        const int peer = static_cast<int>(rng() % 6);
        table.insert(p, peer);
        const IpPrefix m = p.masked();
        // The reference stores the masked prefix, mirroring how the table treats a re-insert of
        // the same masked prefix as a change of owner.
        reference[{m.address.bytes, m.length}] = peer;
      } else if (action < 8) {
        const int peer = static_cast<int>(rng() % 6);
        table.remove_peer(peer);
        std::erase_if(reference, [&](const auto& e) { return e.second == peer; });
      } else if (action < 9 && !reference.empty()) {
        auto it = std::next(reference.begin(), static_cast<long>(rng() % reference.size()));
        IpPrefix p{IpAddress{family, it->first.first}, static_cast<std::uint8_t>(it->first.second)};
        ASSERT_TRUE(table.remove(p));
        reference.erase(it);
      }
      const IpAddress probe = random_address();
      std::optional<int> expected;
      int best = -1;
      // Brute force: mask the probe to each stored length, and keep the owner of the longest exact
      // match.
      for (const auto& [key, peer] : reference) {
        IpPrefix p{probe, static_cast<std::uint8_t>(key.second)};
        if (p.masked().address.bytes == key.first && key.second > best) {
          best = key.second;
          expected = peer;
        }
      }
      ASSERT_EQ(table.lookup(probe), expected) << "step " << step << " probe " << probe.to_string();
    }
    // Once the run ends, each peer's prefix count must equal its count in the reference.
    for (int peer = 0; peer < 6; ++peer) {
      std::size_t owned = 0;
      for (const auto& e : reference) owned += e.second == peer ? 1 : 0;
      EXPECT_EQ(table.prefixes_of(peer).size(), owned) << peer;
    }
  }
}

}  // namespace
}  // namespace kelvo::wg
