// Settings records of the shop's services: loyalty points, bank-transfer matching, guest
// self-ordering, backups and the spa. A new shop has them all zero.
#pragma once

#include "core/json.h"

namespace brovi {

// A membership level, reached by total spending.
struct Tier {
  std::string name;
  int64_t minSpent = 0;
  double discPct = 0;  // percent taken off a member's bill
  static constexpr auto fields() {
    return std::tuple{F("name", &Tier::name), F("minSpent", &Tier::minSpent), F("discPct", &Tier::discPct)};
  }
};

// The loyalty programme: points earned per đồng paid and what a point is worth.
struct Loyalty {
  bool on = false;
  int64_t earnPer = 0;     // đồng per point earned; below 1 counts as 10,000
  int64_t pointValue = 0;  // đồng per point redeemed; below 1 counts as 1,000
  int64_t minRedeem = 0;
  List<Tier> tiers;  // lowest minSpent first
  static constexpr auto fields() {
    return std::tuple{F("on", &Loyalty::on), F("earnPer", &Loyalty::earnPer), F("pointValue", &Loyalty::pointValue),
                      F("minRedeem", &Loyalty::minRedeem), F("tiers", &Loyalty::tiers)};
  }
};

// Automatic matching of incoming bank transfers to open bills.
struct BankAuto {
  bool on = false;
  std::string provider;  // "sepay" or "casso"
  std::string token;     // secret
  std::string account;   // receiving account number
  bool autoClose = false;  // the payment screen completes the payment once the money is in
  std::string lastId;
  std::string lastOk;   // "14:05:09 21/03"
  std::string lastErr;
  static constexpr auto fields() {
    return std::tuple{F("on", &BankAuto::on),         F("provider", &BankAuto::provider), O("token", &BankAuto::token),
                      O("account", &BankAuto::account), O("autoClose", &BankAuto::autoClose),
                      O("lastId", &BankAuto::lastId), O("lastOk", &BankAuto::lastOk),     O("lastErr", &BankAuto::lastErr)};
  }
};

// Guests ordering from their phones through the table's QR code.
struct SelfOrder {
  bool on = false;
  bool approve = false;  // guest orders wait for staff to accept them
  std::string hello;     // greeting on the guest page
  bool noCall = false;   // no calling staff or asking for the bill
  std::string host;      // base address printed on the QR stickers
  static constexpr auto fields() {
    return std::tuple{F("on", &SelfOrder::on), F("approve", &SelfOrder::approve), O("hello", &SelfOrder::hello),
                      O("noCall", &SelfOrder::noCall), O("host", &SelfOrder::host)};
  }
};

// The daily backup: when, how many to keep, where to copy and whom to mail.
struct BackupCfg {
  int64_t hour = 0;  // from this hour the day's backup is due
  int64_t keep = 0;  // files kept in the user's folder
  std::string folder;
  bool media = false;  // include the images
  bool emailOn = false;
  std::string emailTo;
  std::string smtpHost;
  int64_t smtpPort = 0;
  std::string smtpUser;
  std::string smtpPass;  // secret
  std::string password;  // secret; set: backup files are encrypted
  bool zaloRemind = false;
  static constexpr auto fields() {
    return std::tuple{F("hour", &BackupCfg::hour),         F("keep", &BackupCfg::keep),
                      F("folder", &BackupCfg::folder),     F("media", &BackupCfg::media),
                      F("emailOn", &BackupCfg::emailOn),   F("emailTo", &BackupCfg::emailTo),
                      F("smtpHost", &BackupCfg::smtpHost), F("smtpPort", &BackupCfg::smtpPort),
                      F("smtpUser", &BackupCfg::smtpUser), O("smtpPass", &BackupCfg::smtpPass),
                      O("password", &BackupCfg::password), F("zaloRemind", &BackupCfg::zaloRemind)};
  }
};

// The outcome of the last backup run, shown on every till.
struct BackupState {
  std::string day;  // YYYY-MM-DD of the last run
  Time last;
  std::string file;
  int64_t size = 0;
  std::string err;
  Time folderAt;
  std::string folderErr;
  Time emailAt;
  std::string emailErr;
  static constexpr auto fields() {
    return std::tuple{F("day", &BackupState::day),           F("last", &BackupState::last),
                      F("file", &BackupState::file),         F("size", &BackupState::size),
                      F("err", &BackupState::err),           F("folderAt", &BackupState::folderAt),
                      F("folderErr", &BackupState::folderErr), F("emailAt", &BackupState::emailAt),
                      F("emailErr", &BackupState::emailErr)};
  }
};

// Spa settings: the therapists, and the numbering and reminders of treatment cards.
struct SpaCfg {
  List<std::string> staffs;
  bool needStaff = false;  // a therapist must be chosen for every service
  std::string cardPrefix;  // "LT" when empty
  int64_t expWarn = 0;     // days ahead an expiring card is listed
  static constexpr auto fields() {
    return std::tuple{F("staffs", &SpaCfg::staffs), F("needStaff", &SpaCfg::needStaff),
                      F("cardPrefix", &SpaCfg::cardPrefix), F("expWarn", &SpaCfg::expWarn)};
  }
};

}  // namespace brovi
