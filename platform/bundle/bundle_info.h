#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::bundle {

// Keychain access group the program names when it reads shared items.
inline constexpr std::string_view kKeychainAccessGroupKey = "KelvoKeychainAccessGroup";
// Access group that items created without a named group land in.
inline constexpr std::string_view kDefaultKeychainAccessGroupKey = "KelvoDefaultKeychainAccessGroup";

// The information file installed beside an executable: a flat JSON object
// named "<executable name>.info.json". Only its text values are kept; a
// missing or malformed file reads as an empty dictionary, so a lookup then
// yields nothing and the caller decides whether that is fatal.
class BundleInfo {
 public:
  BundleInfo() = default;

  // The running program's file, found through /proc/self/exe; read once.
  static const BundleInfo& main();

  static BundleInfo load(const std::filesystem::path& file);
  static BundleInfo parse(std::string_view json);
  static std::filesystem::path fileFor(const std::filesystem::path& executable);

  // The text stored under key, or nothing when absent or not a text.
  std::optional<std::string> string(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace kelvo::bundle
