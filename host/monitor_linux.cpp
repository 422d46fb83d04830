#include <cstdio>
#include <sstream>

#include "host/child.h"
#include "host/monitor.h"

namespace brovi {

// Lines as "Monitors: 2", then " 0: +*HDMI-1 1920/531x1080/299+0+0  HDMI-1" per monitor: the
// "*" marks the primary one, the geometry is width/mm x height/mm + left + top.
Monitor secondMonitorIn(const std::string& listing) {
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(": ");
    if (colon == std::string::npos || line.rfind("Monitors:", 0) == 0) continue;
    std::istringstream words(line.substr(colon + 2));
    std::string name, geometry;
    words >> name >> geometry;
    if (name.find('*') != std::string::npos) continue;
    Monitor m;
    int wmm = 0, hmm = 0;
    char tail = 0;
    if (std::sscanf(geometry.c_str(), "%d/%dx%d/%d%d%d%c", &m.width, &wmm, &m.height, &hmm, &m.left, &m.top, &tail) != 6)
      continue;
    if (m.width <= 0 || m.height <= 0) continue;
    m.found = true;
    return m;
  }
  return {};
}

Monitor secondMonitor() {
  std::string xrandr = findProgram("xrandr");
  if (xrandr.empty()) return {};
  RunResult r = runCtx(ChildLaunch{{xrandr, "--listmonitors"}}, std::chrono::seconds(5), 64u << 10);
  if (!r.error.empty()) return {};
  return secondMonitorIn(r.output);
}

}  // namespace brovi
