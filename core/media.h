// The media folder: uploaded item photos, the receipt logo and customer-display slides.
#pragma once

#include <filesystem>
#include <string>

namespace brovi {

struct App;

// "ManHinhPhu" in the data folder.
std::filesystem::path mediaDir(const App& app);
// Deletes a stored picture by the base name of its file name, inside the media folder only;
// a name that leaves no file name ("", ".", "..") deletes nothing. A missing file is no error.
void removeMedia(const App& app, const std::string& name);

}  // namespace brovi
