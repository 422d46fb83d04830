// The edition the program was built as (restaurant, karaoke and billiards, spa, spa with
// payroll) and the constants that follow from it.
#pragma once

#include <string>

namespace brovi {

inline constexpr const char* kVersion = "4.4.1";

struct Edition {
  std::string edition;    // "" restaurant, "time" karaoke and billiards, "spa"
  std::string payBuild;   // non-empty: spa with payroll
  std::string appSuffix;  // appended to the application title after " - "

  std::string appID;
  int defaultPort = 0;
  int discoveryPort = 0;
  std::string discoveryProbe;
  std::string dataFolderName;
  std::string appTitle;  // plain ASCII (firewall rule name)
  std::string titleBase;

  bool isTime() const { return edition == "time"; }
  bool isSpa() const { return edition == "spa"; }
  bool payroll() const { return isSpa() && !payBuild.empty(); }
  int remotePort() const { return defaultPort + 50; }
  // The application title, with the build-time suffix.
  std::string appName() const { return appSuffix.empty() ? titleBase : titleBase + " - " + appSuffix; }

  // Sets the constants of an edition; an unknown edition text counts as the restaurant.
  static Edition make(const std::string& edition, const std::string& payBuild = "", const std::string& suffix = "");
};

}  // namespace brovi
