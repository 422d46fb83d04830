// The backup settings of a settings save, cleaned the way the backup run reads them.
#pragma once

#include "core/model_services.h"

namespace brovi {

// Cleans the backup settings in place, never refusing: the hour and the number of files kept
// in range, the default mail server and port, no stray blanks around names or in the password.
void normBackupCfg(BackupCfg& b);

}  // namespace brovi
