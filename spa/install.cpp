/*
 * Defines installSpa with an empty body, so it changes nothing.
 */
#include "spa/install.h"

#include "core/app.h"

namespace brovi {

void installSpa(App&) {}

}  // namespace brovi
