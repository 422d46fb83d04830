/*
 * Handles the shop's picture uploads, the slide-list edit and the serving of stored pictures under
 * "/media/". An upload is checked for the caller's right, an accepted name extension and the
 * body's own leading bytes. It is then written under a fresh name in the media folder before the
 * database changes, and any picture it replaces loses its file. The slide-list edit keeps only
 * current slide names in the order sent and deletes the rest. Serving repeats the extension and
 * byte checks on the stored file, and every database read or change here holds app.mu.
 */
#include "host/media_routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/app.h"
#include "core/db.h"
#include "core/fsutil.h"
#include "core/http.h"
#include "core/json_read.h"
#include "core/media.h"
#include "core/users.h"

namespace brovi {

namespace {

// The cap both for reading an upload's body and for a stored file that handleMedia will serve.
constexpr size_t kMaxImage = 15u << 20;  // 15 MiB
// Cap for the slide-list JSON body; a longer body is treated like undecodable JSON.
constexpr size_t kMaxList = 1u << 20;
const char* const kOnlyImages = "Chỉ nhận ảnh JPG, PNG, WEBP, GIF";
const char* const kBadImage = "Ảnh lỗi hoặc lớn hơn 15MB";
const char* const kSaveFirst = "Hãy lưu món trước khi thêm ảnh";

// A head longer than s yields a shorter substring, so it compares unequal instead of throwing.
bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// Keeps what follows the last "/" or "\", so "../a.png" becomes "a.png" and a name ending in a
// separator becomes "".
std::string baseName(const std::string& name) {
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The picture family of an extension: ".jpeg" is a JPEG like ".jpg".
std::string familyOf(const std::string& ext) { return ext == ".jpeg" ? ".jpg" : ext; }

void notFound(Response& res) {
  res.status = 404;
  res.set_content("404 page not found\n", "text/plain; charset=utf-8");
}

// Only reached with a family from familyOf on an accepted extension, so the fallback is what
// ".jpg" gets.
std::string contentTypeOf(const std::string& ext) {
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  return "image/jpeg";
}

// Creates the file exclusively, so two uploads in one clock tick make two files; gives its name.
std::string writeNewFile(const App& app, const std::string& ext, const std::string& data, std::string& err) {
  std::error_code ec;
  std::filesystem::create_directories(mediaDir(app), ec);
  if (ec) {
    err = ec.message();
    return "";
  }
  Time t = app.now();
  // Nanoseconds since the clock's epoch; each retry adds one, so if "anh-5.png" exists the next
  // try is "anh-6.png".
  int64_t stamp = t.sec * 1000000000 + t.nsec;
  for (int tries = 0; tries < 1000; tries++, stamp++) {
    std::string name = "anh-" + std::to_string(stamp) + ext;
    std::filesystem::path p = mediaDir(app) / name;
    // O_EXCL makes open fail with EEXIST instead of reusing a name another upload holds; after
    // 1000 taken names the loop gives up.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      err = std::strerror(errno);
      return "";
    }
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      // A write cut by a signal is retried; a zero or failed write ends the loop with done short
      // of the size.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // errno is kept before fsync and close can change it; if the write loop left none, fsync's
    // error is used, and EIO is reported when neither set one.
    int saved = errno;
    bool ok = done == data.size() && ::fsync(fd) == 0;
    if (!ok && saved == 0) saved = errno;
    ::close(fd);
    if (!ok) {
      // The partial file is removed so a failed upload leaves nothing in the folder.
      std::filesystem::remove(p, ec);
      err = std::strerror(saved ? saved : EIO);
      return "";
    }
    return name;
  }
  err = std::strerror(EEXIST);
  return "";
}

// Digits only: any other character, an empty string or a value about to pass INT64_MAX gives 0,
// which the upload then finds no item for, as "id=abc" shows.
int64_t idOf(const std::string& v) {
  int64_t id = 0;
  for (char c : v) {
    if (c < '0' || c > '9' || id > (INT64_MAX - 9) / 10) return 0;
    id = id * 10 + (c - '0');
  }
  return id;
}

// The lock is taken only around the right check, the item check and the final update, so reading
// the body and writing the file run unlocked.
void handleUpload(App& app, Request& req, Response& res) {
  const std::string target = req.query("for");
  const bool forItem = target == "item";
  const int64_t itemId = forItem ? idOf(req.query("id")) : 0;
  {
    std::lock_guard<std::mutex> g(app.mu);
    // Item photos need the menu right; the logo and the slides, including any unknown "for", need
    // the settings right.
    if (!can(app, currentUser(app, req), forItem ? "menu.manage" : "settings.manage"))
      return fail(res, 403, "Bạn không có quyền");
  }
  std::string ext = extensionOf(req.query("name"));
  if (!acceptedExtension(ext)) return fail(res, 400, kOnlyImages);
  auto body = req.body(kMaxImage);
  if (!body || body->empty()) return fail(res, 400, kBadImage);
  // The bytes decide: a renamed file of another kind is no picture.
  std::string kind = imageKindOf(*body);
  if (kind.empty()) return fail(res, 400, kOnlyImages);
  // Only a mismatch renames: "x.jpg" with PNG bytes is stored as ".png", while "a.jpeg" with JPEG
  // bytes keeps ".jpeg" because its family is ".jpg".
  if (familyOf(ext) != kind) ext = kind;
  if (forItem) {
    std::lock_guard<std::mutex> g(app.mu);
    // Checked before the write so a missing item leaves no file, and checked again below because
    // the lock is released meanwhile.
    if (!app.db.findItem(itemId)) return fail(res, 400, kSaveFirst);
  }
  std::string err;
  std::string name = writeNewFile(app, ext, *body, err);
  if (name.empty()) return fail(res, 500, err);
  // Held to the end, so the change and save(app) happen as one step.
  std::lock_guard<std::mutex> g(app.mu);
  Settings& s = app.db.settings;
  if (forItem) {
    MenuItem* it = app.db.findItem(itemId);
    if (!it) {  // deleted while the file was written
      removeMedia(app, name);
      return fail(res, 400, kSaveFirst);
    }
    // The replaced photo's file is removed only once the new file exists.
    if (!it->image.empty()) removeMedia(app, it->image);
    it->image = name;
  } else if (target == "logo") {
    if (!s.receiptLogo.empty()) removeMedia(app, s.receiptLogo);
    s.receiptLogo = name;
  } else {
    // Any target other than "item" or "logo" appends a slide.
    s.displayImages.push_back(name);
  }
  save(app);
  Obj o;
  o.set("file", name);
  writeObj(res, 200, o);
}

struct ImageList {
  List<std::string> images;
  static constexpr auto fields() { return std::tuple{F("images", &ImageList::images)}; }
};

void handleImages(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  if (!can(app, currentUser(app, req), "settings.manage")) return fail(res, 403, "Bạn không có quyền");
  auto body = req.body(kMaxList);
  ImageList in;
  try {
    // An over-long body takes the same path as bad JSON.
    if (!body) throw json::DecodeError("too long");
    json::decode(*body, in);
  } catch (const std::exception&) {
    in.images.setNull();
  }
  // Only a list that was sent, empty or not, replaces the slides.
  if (in.images.isNull()) return fail(res, 400, "Dữ liệu không hợp lệ");
  Settings& s = app.db.settings;
  List<std::string> kept = List<std::string>::none();
  for (const auto& n : in.images) {
    // Paths are cut to their last part, so "../x.png" still names the current slide "x.png".
    std::string b = baseName(n);
    bool current = std::find(s.displayImages.begin(), s.displayImages.end(), b) != s.displayImages.end();
    bool taken = std::find(kept.begin(), kept.end(), b) != kept.end();
    // Unknown names and repeats are dropped and order follows the request: [s2, "anh-1.png",
    // "../s0", s2] keeps [s2, s0].
    if (current && !taken) kept.push_back(b);
  }
  for (const auto& old : s.displayImages)
    if (std::find(kept.begin(), kept.end(), old) == kept.end()) removeMedia(app, old);
  s.displayImages = kept;
  save(app);
  Obj o;
  o.set("images", kept);
  writeObj(res, 200, o);
}

std::string httpDate(std::time_t t) {
  char buf[64];
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The fixed GMT format makes the header repeatable byte for byte, which the If-Modified-Since
  // comparison needs.
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// A picture by its name: only the accepted kinds, and only a file whose bytes are that kind,
// sent as a picture the browser must not guess about.
void handleMedia(App& app, Request& req, Response& res) {
  std::string name = baseName(req.path().substr(std::string("/media/").size()));
  std::string ext = extensionOf(name);
  // Empty names, names starting with "." and other extensions are refused.
  if (name.empty() || name[0] == '.' || !acceptedExtension(ext)) return notFound(res);
  std::filesystem::path p = mediaDir(app) / name;
  struct stat st{};
  // Only regular files within the upload cap are read.
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxImage)
    return notFound(res);
  std::string data;
  // The bytes must match the extension's family, so markup named ".png" is not served.
  if (!readWholeFile(p, data) || familyOf(ext) != imageKindOf(data)) return notFound(res);
  std::string modified = httpDate(st.st_mtime);
  // Headers are set before the 304 check so the short answer carries them too.
  res.set_header("Cache-Control", "max-age=86400");
  res.set_header("Last-Modified", modified);
  res.set_header("X-Content-Type-Options", "nosniff");
  // An exact string match: only a client echoing this Last-Modified gets 304.
  if (req.header("If-Modified-Since") == modified) {
    res.status = 304;
    return;
  }
  // Left without a status, so byte ranges get 206 with their Content-Range.
  res.set_content(std::move(data), contentTypeOf(familyOf(ext)));
}

}  // namespace

// Only the leading bytes decide; a body shorter than every signature gives "", and WEBP needs 12
// bytes because its tag sits at offset 8.
std::string imageKindOf(std::string_view b) {
  if (startsWith(b, "\xFF\xD8\xFF")) return ".jpg";
  if (startsWith(b, "\x89PNG\r\n\x1A\n")) return ".png";
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return ".gif";
  if (b.size() >= 12 && startsWith(b, "RIFF") && b.substr(8, 4) == "WEBP") return ".webp";
  return "";
}

std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  // A separator after the last dot means the dot belongs to a folder name, as in "a.png/b".
  if (name.find_first_of("/\\", dot) != std::string::npos) return "";
  std::string ext = name.substr(dot);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool acceptedExtension(const std::string& ext) {
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".webp" || ext == ".gif";
}

void mediaHandlers(App& app, Routes& r) {
  // The handlers capture app by reference, so it must outlive the routes.
  r.add("/api/display/upload", [&app](Request& q, Response& a) { handleUpload(app, q, a); });
  r.add("/api/display/images", [&app](Request& q, Response& a) { handleImages(app, q, a); });
  r.add("/media/", [&app](Request& q, Response& a) { handleMedia(app, q, a); });
}

}  // namespace brovi
