// The host's windows and console on this machine: app windows in a browser, the desktop and
// menu shortcuts, the console title. What the host cannot do here answers the way the shop
// would expect.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovi {

struct App;

// This PC's device id: "pc-" and the device name lower-cased, each character outside a-z, 0-9
// and "-" written as "-" ("pc-may" when the name is unknown).
std::string devID();
std::string devID(std::string_view deviceName);
// The URL with this PC's device parameters: "thietbi=" the device id, "&tbn=" the device name.
std::string withDevice(const std::string& url);
// The address an app window opens: the device parameters are added, except on the setup page,
// the customer display page and a URL that carries them already.
std::string windowURL(const std::string& url);
// A text in query-component form (a blank becomes "+").
std::string queryEscape(std::string_view s);

// Opens `url` in an app-style browser window with a profile folder of the program's own;
// gives the browser's process id. Without a browser the default browser gets the address (no
// process to wait for); without a display it only logs where to open the page.
std::optional<int> openWindow(App& app, const std::string& url);
void waitProcess(int pid);
// The browser to start (its full path on PATH), or "" when none is installed.
std::string findBrowser();
// The browser's arguments for an app window on `url` with the profile folder `profile`; a
// browser run by root has to leave its sandbox off.
std::vector<std::string> browserArgs(const std::string& browser, const std::string& url,
                                     const std::filesystem::path& profile, bool asRoot);
// Starts a program with an argument vector (never through a shell), in a session of its own
// and with nothing of the program's open files; gives its process id.
std::optional<int> spawnProcess(const std::vector<std::string>& argv);
void setConsoleTitle(const std::string& title);

// Makes the desktop and menu shortcuts of this executable; without `force` only when this
// executable and edition have not made them yet. Gives the error, "" on success.
std::string makeShortcuts(App& app, bool force);
// One argument of a desktop entry's Exec line, quoted where the Desktop Entry rules want it.
std::string execArg(std::string_view arg);
// A text as a string value of a desktop entry (backslash, line breaks, tabs escaped).
std::string entryString(std::string_view s);

}  // namespace brovi
