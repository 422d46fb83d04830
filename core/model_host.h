// Records of the host machine and its connections: the registered devices, remote access,
// the chain-manager app's pair keys and the audit trail.
#pragma once

#include "core/json.h"

namespace brovi {

// A browser or PC that polls the shop, and the bill printer of a device that prints its
// own bills.
struct Device {
  std::string id;    // "pc-..." for PCs whose window the program opened
  std::string name;
  std::string kind;  // "pc" or "phone"
  std::string addr;  // address of its latest poll
  Time lastSeen;
  bool printBill = false;  // its bills and receipts print on this device
  std::string mode;        // connection kind of its bill printer
  std::string ip;
  int64_t port = 0;
  std::string paddr;  // USB, serial or Windows printer
  int64_t baud = 0;
  std::string flow;
  static constexpr auto fields() {
    return std::tuple{F("id", &Device::id),           F("name", &Device::name),   F("kind", &Device::kind),
                      F("addr", &Device::addr),       F("lastSeen", &Device::lastSeen),
                      F("printBill", &Device::printBill), F("mode", &Device::mode), F("ip", &Device::ip),
                      F("port", &Device::port),       O("paddr", &Device::paddr), O("baud", &Device::baud),
                      O("flow", &Device::flow)};
  }
};

// Remote access from the internet through a tunnel tool.
struct RemoteCfg {
  bool enabled = false;
  std::string mode;        // "quick" (also when empty), "token" or "ngrok"
  std::string ngrokToken;  // secret
  std::string ngrokDomain;
  std::string token;       // secret: the named tunnel's token
  std::string publicUrl;
  static constexpr auto fields() {
    return std::tuple{F("enabled", &RemoteCfg::enabled),       F("mode", &RemoteCfg::mode),
                      O("ngrokToken", &RemoteCfg::ngrokToken), F("ngrokDomain", &RemoteCfg::ngrokDomain),
                      O("token", &RemoteCfg::token),           F("publicUrl", &RemoteCfg::publicUrl)};
  }
};

// A long-lived login of the chain-manager phone app; only the key's hash is kept.
struct PairKey {
  int64_t id = 0;
  std::string name;  // the phone's name
  std::string dev;   // the app's device id
  int64_t userId = 0;
  std::string hash;
  Time created;
  Time lastUsed;
  std::string lastIp;
  static constexpr auto fields() {
    return std::tuple{F("id", &PairKey::id),         F("name", &PairKey::name),       O("dev", &PairKey::dev),
                      F("userId", &PairKey::userId), F("hash", &PairKey::hash),       F("created", &PairKey::created),
                      F("lastUsed", &PairKey::lastUsed), O("lastIp", &PairKey::lastIp)};
  }
};

// One line of the monthly audit trail: who did what, where, and what it did to the money.
struct AuditLog {
  Time time;
  std::string user;
  std::string device;
  std::string kind;  // "them_mon", "huy_hoa_don", ...
  std::string table, item;
  double qty = 0;
  int64_t price = 0;
  int64_t amount = 0;  // effect on the bill; negative for reductions
  std::string content;
  std::string flag;  // warning of a suspicious operation
  static constexpr auto fields() {
    return std::tuple{F("time", &AuditLog::time),     F("user", &AuditLog::user),     O("device", &AuditLog::device),
                      F("kind", &AuditLog::kind),     O("table", &AuditLog::table),   O("item", &AuditLog::item),
                      O("qty", &AuditLog::qty),       O("price", &AuditLog::price),   O("amount", &AuditLog::amount),
                      F("content", &AuditLog::content), O("flag", &AuditLog::flag)};
  }
};

}  // namespace brovi
