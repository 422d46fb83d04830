// The host's windows and console on this machine: app windows in a browser, the console
// title. What the host cannot do here answers the way the shop would expect.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brovi {

struct App;

// Opens `url` in an app-style browser window with a profile folder of the program's own;
// gives the browser's process id. Without a display it only logs where to open the page.
std::optional<int> openWindow(App& app, const std::string& url);
void waitProcess(int pid);
// The browser to start, or "" when none is installed.
std::string findBrowser();
// Starts a program with an argument vector (never through a shell); gives its process id.
std::optional<int> spawnProcess(const std::vector<std::string>& argv);
void setConsoleTitle(const std::string& title);

}  // namespace brovi
