#include "core/media.h"

#include "core/app.h"

namespace brovi {

std::filesystem::path mediaDir(const App& app) { return app.dataDir / "ManHinhPhu"; }

void removeMedia(const App& app, const std::string& name) {
  // A stored name may come from a restored file of another machine: only its last part counts,
  // whichever separator it uses.
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  if (base.empty() || base == "." || base == "..") return;
  std::error_code ec;
  std::filesystem::remove(mediaDir(app) / base, ec);
  if (ec && app.log) app.log->info("Không xóa được ảnh {}: {}", base, ec.message());
}

}  // namespace brovi
