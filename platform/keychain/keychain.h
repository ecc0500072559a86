#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/keychain/item_query.h"
#include "platform/keychain/keychain_backend.h"
#include "platform/keychain/keychain_status.h"

namespace kelvo::keychain {

// SecItem-style calls on attribute queries, returning OSStatus codes.
//
// A program belongs to a list of access groups; the first is its default.
// A query without a named group covers all of the program's groups; an
// item added without a named group lands in the default group. Naming a
// group outside the list gives errSecMissingEntitlement.
class Keychain {
 public:
  Keychain(std::shared_ptr<KeychainBackend> backend, std::vector<std::string> accessGroups);

  // The user's keyring through the Secret Service, with the access groups
  // named in the program's information file (its default group first, then
  // KelvoKeychainAccessGroup).
  static Keychain& system();

  // With MatchLimit::one at most one item is returned. Without returnData
  // and returnAttributes the call only reports whether something matches.
  OSStatus copyMatching(const ItemQuery& query, std::vector<KeychainItem>* result);
  OSStatus add(const ItemQuery& attributes);
  // Only the item's data can change: `changes` must hold valueData alone.
  OSStatus update(const ItemQuery& query, const ItemQuery& changes);
  OSStatus remove(const ItemQuery& query);

  const std::vector<std::string>& accessGroups() const { return accessGroups_; }

 private:
  OSStatus filterFor(const ItemQuery& query, ItemFilter& filter) const;

  std::shared_ptr<KeychainBackend> backend_;
  std::vector<std::string> accessGroups_;
};

}  // namespace kelvo::keychain
