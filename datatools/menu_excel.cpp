#include "datatools/menu_excel.h"

#include <memory>
#include <mutex>

#include "core/app.h"
#include "core/http.h"
#include "core/users.h"
#include "host/image_header.h"

namespace brovi {
namespace {

constexpr size_t kMaxPhoto = 20u << 20;  // 20 MiB
constexpr size_t kMinPhoto = 100;
const char* const kBadPhoto = "Ảnh không hợp lệ";
// Said in full on one line each, so the dictionaries' check finds them.
const char* const kNoEngine = "Máy chủ chưa cài bộ đọc chữ (tesseract) nên không tự đọc ảnh được. Hãy dùng cách \"Dán chữ menu\" (Google Lens / Văn bản trực tiếp trên điện thoại).";
const char* const kNoVietnamese = "Máy chủ chưa có bộ đọc chữ Tiếng Việt. Cài gói tesseract-ocr-vie (sudo apt install tesseract-ocr-vie) rồi thử lại. Hoặc dùng cách \"Dán chữ menu\".";

// One recognition at a time: each takes seconds of a processor and a few hundred megabytes.
void handleOcr(App& app, std::mutex& engineMu, const OcrEngine& engine, Request& req, Response& res) {
  {
    std::lock_guard<std::mutex> g(app.mu);
    if (!can(app, currentUser(app, req), "menu.manage")) return fail(res, 403, "Bạn không có quyền");
  }
  // A picture over the limit is refused whole; a cut one would be read as another picture.
  auto body = req.body(kMaxPhoto);
  if (!body || body->size() < kMinPhoto) return fail(res, 400, kBadPhoto);
  // The header's size is checked before anything decodes the picture: a few kilobytes of PNG
  // can unpack to gigapixels.
  if (!recognisableImage(*body)) return fail(res, 400, kBadPhoto);
  OcrResult got;
  {
    std::lock_guard<std::mutex> g(engineMu);
    got = ocrImage(*body, engine);
  }
  if (got.error == "NOWIN") return fail(res, 501, kNoEngine);
  if (got.error == "NOLANG") return fail(res, 501, kNoVietnamese);
  if (!got.error.empty()) return fail(res, 500, got.error);
  Obj o;
  o.set("rows", ocrRows(std::move(got.words)));
  writeObj(res, 200, o);
}

}  // namespace

void menuExcelHandlers(App& app, Routes& r, const OcrEngine& engine) {
  auto engineMu = std::make_shared<std::mutex>();
  r.add("/api/menu/ocr", [&app, engineMu, engine](Request& q, Response& a) { handleOcr(app, *engineMu, engine, q, a); });
}

}  // namespace brovi
