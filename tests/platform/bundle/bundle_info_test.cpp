/*
 * Checks that BundleInfo returns a key's value only when the input is a well-formed JSON object
 * holding a string under that key. It also checks that a missing file reads as empty, how a
 * program's information file is named, and that the test program finds its own file.
 */
#include "platform/bundle/bundle_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvo::bundle {
namespace {

TEST(BundleInfoTest, ReadsTextValuesOnly) {
  // An empty string counts as a present value, unlike a number, a missing key, a JSON array,
  // malformed text or empty input.
  const struct {
    const char* json;
    std::optional<std::string> group;
  } cases[] = {
      {R"({"KelvoKeychainAccessGroup": "com.example.shared"})", "com.example.shared"},
      {R"({"KelvoKeychainAccessGroup": ""})", ""},
      {R"({"KelvoKeychainAccessGroup": 42})", std::nullopt},
      {R"({"Other": "x"})", std::nullopt},
      {R"(["KelvoKeychainAccessGroup"])", std::nullopt},
      {R"({"KelvoKeychainAccessGroup": "com.example.shared")", std::nullopt},  // malformed
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BundleInfo::parse(c.json).string(kKeychainAccessGroupKey), c.group) << c.json;
  }
}

TEST(BundleInfoTest, MissingFileReadsAsEmpty) {
  EXPECT_EQ(BundleInfo::load("/nonexistent/kelvo.info.json").string(kKeychainAccessGroupKey), std::nullopt);
  // The information file name is the program's full path with .info.json appended.
  EXPECT_EQ(BundleInfo::fileFor("/opt/kelvo/bin/Burrowgate"), "/opt/kelvo/bin/Burrowgate.info.json");
}

// The build wrote this test's own information file from a template of this
// folder; the running program finds it beside itself.
TEST(BundleInfoTest, ProgramFindsTheFileInstalledBesideIt) {
  const auto& info = BundleInfo::main();
  EXPECT_EQ(info.string("KelvoExecutableName"), "bundle_info_test");
  EXPECT_EQ(info.string("KelvoTestMarker"), "written by kelvo_bundle_info");
  const auto group = info.string(kKeychainAccessGroupKey);
  ASSERT_TRUE(group);
  EXPECT_FALSE(group->empty());
  // The default group key must hold the same value as the group key.
  EXPECT_EQ(info.string(kDefaultKeychainAccessGroupKey), group);
}

}  // namespace
}  // namespace kelvo::bundle
