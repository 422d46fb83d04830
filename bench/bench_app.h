// The server's state for a benchmark: the restaurant edition on a data folder, logging nowhere.
#pragma once

#include <spdlog/sinks/null_sink.h>

#include <filesystem>

#include "core/app.h"
#include "sales/install.h"

namespace brovi::bench {

inline void quietApp(App& app, const std::filesystem::path& dir) {
  installSales(app);
  app.initEdition(Edition::make(""));
  app.dataDir = dir;
  app.dataFile = dir / "dulieu.json";
  app.log = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
}

}  // namespace brovi::bench
