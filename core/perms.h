// The permission catalogue per edition, default roles and password hashes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/edition.h"
#include "core/model_users.h"

namespace brovi {

// The catalogue of the restaurant and time editions, in order.
std::vector<PermDef> basePermDefs();
// Short labels of the permissions, used in refusals ("Bạn không có quyền: " + label).
std::map<std::string, std::string> permNamesOf(const std::vector<PermDef>& defs);
// Default roles of a new database; the spa edition has its own three.
List<Role> defaultRoles(const Edition& ed);

// The stored form of a password: SHA-256 over the salt followed by the password, lower-case hex.
std::string hashPass(std::string_view salt, std::string_view password);
// Compares two stored hashes in constant time.
bool sameHash(std::string_view a, std::string_view b);

}  // namespace brovi
