/*
 * Fills in and trims the backup settings, so a field that is out of range or blank falls back to a
 * fixed default instead of being refused.
 */
#include "core/backup_cfg.h"

#include "core/seed.h"
#include "core/text.h"

namespace brovi {

void normBackupCfg(BackupCfg& b) {
  if (b.hour < 0 || b.hour > 23) b.hour = 21;
  if (b.keep < 1 || b.keep > 365) b.keep = 30;
  if (b.smtpHost.empty()) b.smtpHost = kDefaultSmtpHost;
  // A port of 0 counts as unset; any other value is kept as it is.
  if (b.smtpPort == 0) b.smtpPort = 587;
  b.folder = text::trim(b.folder);
  b.emailTo = text::trim(b.emailTo);
  b.smtpUser = text::trim(b.smtpUser);
  std::erase(b.smtpPass, ' ');
}

}  // namespace brovi
