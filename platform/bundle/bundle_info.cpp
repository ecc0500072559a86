/*
 * Reads the JSON file that sits beside an executable and keeps its top-level text values in a map.
 * main resolves the running program through /proc/self/exe and caches the result for the process
 * lifetime. load checks the size and reads the file, parse tolerates malformed input, and string
 * looks keys up without building a std::string.
 */
#include "platform/bundle/bundle_info.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace kelvo::bundle {
namespace {

constexpr const char* kSelfExecutable = "/proc/self/exe";
constexpr const char* kInfoSuffix = ".info.json";
// The file is a handful of keys; anything larger is not ours.
constexpr std::uintmax_t kMaxInfoBytes = 64 * 1024;

}  // namespace

const BundleInfo& BundleInfo::main() {
  static const BundleInfo info = [] {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(kSelfExecutable, error);
    // An unreadable link gives an empty info rather than an error.
    return error ? BundleInfo{} : load(fileFor(executable));
  }();
  return info;
}

std::filesystem::path BundleInfo::fileFor(const std::filesystem::path& executable) {
  auto file = executable;
  // Appends to the full file name, so "/usr/bin/kelvo" becomes "/usr/bin/kelvo.info.json".
  file += kInfoSuffix;
  return file;
}

BundleInfo BundleInfo::load(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // A missing file sets error; a file over 64 KiB is refused unread.
  if (error || size > kMaxInfoBytes) {
    return {};
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return {};
  }
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return parse(text);
}

BundleInfo BundleInfo::parse(std::string_view json) {
  BundleInfo info;
  // With exceptions off, bad JSON yields a discarded value, which is not an object, so an empty
  // info results.
  const auto document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    return info;
  }
  for (const auto& [key, value] : document.items()) {
    // Numbers, booleans, arrays and nested objects are skipped.
    if (value.is_string()) {
      info.values_.emplace(key, value.get<std::string>());
    }
  }
  return info;
}

std::optional<std::string> BundleInfo::string(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace kelvo::bundle
