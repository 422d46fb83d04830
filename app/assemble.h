// The composition root: every folder fills its part of the app's services, in dependency order.
// The program and the tests' app builder assemble the app the same way.
#pragma once

#include "core/app.h"

namespace brovi {

void installFolders(App& app);

}  // namespace brovi
