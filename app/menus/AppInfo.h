#pragma once

#include "Freshet/UpdateFeed.h"

namespace vantrel::app {

// The running application's name, version and build, as the build made them.
freshet::AppInfo currentAppInfo();

} // namespace vantrel::app
