// The audit trail: one JSON line per entry, one file per month in "NhatKy".
#pragma once

#include <vector>

#include "core/model_host.h"

namespace brovi {

struct App;

// Appends the entries (an entry without a time gets now); entries that cannot be written are
// dropped silently. May be called with the data lock held.
void writeAudit(App& app, std::vector<AuditLog> entries);
// The entries with from <= time < to, oldest first. Does not hold up writers while it reads.
std::vector<AuditLog> readAudit(App& app, const Time& from, const Time& to);
// Removes the entries with from <= time < to from every file of the folder.
void deleteAudit(App& app, const Time& from, const Time& to);

}  // namespace brovi
