/*
 * Builds an Edition's constants from the build's edition text: "time" and "spa" each get their own
 * set, any other text gets the restaurant's, and the discovery port is derived last from the
 * default port.
 */
#include "core/edition.h"

namespace brovi {

Edition Edition::make(const std::string& edition, const std::string& payBuild, const std::string& suffix) {
  Edition e;
  // Any other text, including another case such as "Spa", is cleared to "", so both isTime and
  // isSpa fail and the restaurant branch runs.
  e.edition = (edition == "time" || edition == "spa") ? edition : "";
  e.payBuild = payBuild;
  e.appSuffix = suffix;
  if (e.isTime()) {
    e.appID = "brovi-karaoke-bida";
    e.defaultPort = 8978;
    e.discoveryProbe = "BROVI-KARAOKE-BIDA-TIM-MAY-CHU";
    e.dataFolderName = "BroviKaraokeData";
    e.appTitle = "Phan mem Karaoke Bida";
    e.titleBase = "Phần mềm Karaoke - Bida";
  } else if (e.isSpa()) {
    // payroll() reads e.edition and e.payBuild, so both must already be set here.
    e.appID = e.payroll() ? "brovi-spa-luong" : "brovi-spa";
    e.defaultPort = 8988;
    e.discoveryProbe = "BROVI-SPA-TIM-MAY-CHU";
    e.dataFolderName = "BroviSpaData";
    e.appTitle = "Phan mem quan ly Spa";
    e.titleBase = e.payroll() ? "Phần mềm Spa có tính lương" : "Phần mềm quản lý Spa";
  } else {
    e.appID = "brovi-nhahang";
    e.defaultPort = 8968;
    e.discoveryProbe = "BROVI-FNB-TIM-MAY-CHU";
    e.dataFolderName = "BroviData";
    e.appTitle = "Phan mem ban hang FNB";
    e.titleBase = "Phần mềm bán hàng FNB";
  }
  // Always one below the default port: the restaurant's 8968 gives 8967.
  e.discoveryPort = e.defaultPort - 1;
  return e;
}

}  // namespace brovi
