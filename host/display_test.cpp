// The customer display's row of the route table.
#include "host/display.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/http.h"

namespace brovi {
namespace {

TEST(DisplayRow, TheImageRoutesComeBeforeTheStockReport) {
  App app;
  Routes r;
  r.add("/api/data/wipe", [](Request&, Response&) {});
  displayHandlers(app, r);
  r.add("/in-bao-cao", [](Request&, Response&) {});
  std::vector<std::string> want = {"/api/data/wipe", "/api/display/upload", "/api/display/images", "/media/",
                                   "/api/stockreport", "/in-bao-cao"};
  EXPECT_EQ(r.paths(), want);
}

}  // namespace
}  // namespace brovi
