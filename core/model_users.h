// Staff accounts, roles and the permission catalogue.
#pragma once

#include "core/json.h"

namespace brovi {

struct User {
  int64_t id = 0;
  std::string username;  // trimmed, lower case
  std::string name;      // shown in audit entries, tickets and invoices
  std::string role;
  std::string passHash;
  bool active = false;
  bool mustChange = false;  // reset to the default password; change at next login
  Time resetAt;
  std::string lang;
  List<int64_t> areas;  // served areas; empty means all
  static constexpr auto fields() {
    return std::tuple{F("id", &User::id),         F("username", &User::username), F("name", &User::name),
                      F("role", &User::role),     O("passHash", &User::passHash), F("active", &User::active),
                      O("mustChange", &User::mustChange), F("resetAt", &User::resetAt),
                      O("lang", &User::lang),     O("areas", &User::areas)};
  }
};

struct Role {
  std::string id, name;
  List<std::string> perms;
  bool system = false;  // holds every permission of the edition
  static constexpr auto fields() {
    return std::tuple{F("id", &Role::id), F("name", &Role::name), F("perms", &Role::perms), F("system", &Role::system)};
  }
};

struct PermDef {
  std::string id, name, group;
  static constexpr auto fields() {
    return std::tuple{F("id", &PermDef::id), F("name", &PermDef::name), F("group", &PermDef::group)};
  }
};

}  // namespace brovi
