// The menu's spreadsheet and photo routes.
#pragma once

#include "host/ocr.h"

namespace brovi {

struct App;
class Routes;

// Registers the menu routes in their order: "/api/menu/ocr" (reading a photographed menu with
// `engine`); the spreadsheet export comes before it and the import after it.
void menuExcelHandlers(App& app, Routes& r, const OcrEngine& engine = {});

}  // namespace brovi
