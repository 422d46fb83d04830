// The monitors of this machine: where the customer display's window goes.
#pragma once

#include <string>

namespace brovi {

struct Monitor {
  int left = 0, top = 0, width = 0, height = 0;
  bool found = false;
};

// The first monitor that is not the primary one, from the monitor list of the display server
// (`xrandr --listmonitors`); not found with one monitor, without a display or without xrandr.
Monitor secondMonitor();
// The same from the list's text.
Monitor secondMonitorIn(const std::string& listing);

}  // namespace brovi
