// The Linux engine: tesseract with its Vietnamese data, run as a child on a private copy of the
// picture, reporting its words as tab-separated rows.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "host/child.h"
#include "host/ocr.h"

namespace brovi {
namespace {

constexpr size_t kMaxReport = 16u << 20;
constexpr std::chrono::milliseconds kLangsLimit{15000};

// The sentence of a recognition that failed, with the cause.
std::string notRead(const std::string& why) { return "Máy chủ không đọc được ảnh: " + why; }

// The picture's copy for the engine: created owner-only under a new name, removed with this.
class TempPicture {
 public:
  // `error()` is set when it could not be made or written.
  TempPicture(const std::filesystem::path& dir, const std::string& bytes) {
    std::string name = (dir / "brovi-menu-XXXXXX.jpg").string();
    int fd = mkostemps(name.data(), 4, O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) {
      error_ = std::strerror(errno);
      return;
    }
    path_ = name;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = std::strerror(n < 0 ? errno : EIO);
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error_.empty()) error_ = std::strerror(errno);
  }
  ~TempPicture() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempPicture(const TempPicture&) = delete;
  TempPicture& operator=(const TempPicture&) = delete;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_, error_;
};

std::filesystem::path tempFolder(const OcrEngine& e) {
  if (!e.tempDir.empty()) return e.tempDir;
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

ChildLaunch launch(const OcrEngine& e, std::vector<std::string> argv) {
  ChildLaunch how;
  how.argv = std::move(argv);
  how.env = e.env;
  // One thread: the engine's threads contend on a busy machine and can make a menu take minutes.
  how.env.push_back("OMP_THREAD_LIMIT=1");
  how.endWithProgram = true;
  how.memoryLimit = e.memoryLimit;
  auto secs = std::chrono::ceil<std::chrono::seconds>(e.limit).count();
  how.cpuSeconds = static_cast<int>(std::max<int64_t>(1, secs));
  return how;
}

std::string runError(const RunResult& r, const OcrEngine& e) {
  if (!r.timedOut) return r.error;
  return "quá " + std::to_string(std::chrono::ceil<std::chrono::seconds>(e.limit).count()) + " giây";
}

// Whether the engine's list of languages, when it gives one, lacks Vietnamese.
bool lacksVietnamese(const std::string& program, const OcrEngine& e) {
  RunResult r = runCtx(launch(e, {program, "--list-langs"}), std::min(e.limit, kLangsLimit), 1u << 20);
  if (r.timedOut || !r.error.empty()) return false;
  size_t at = 0;
  while (at < r.output.size()) {
    size_t end = r.output.find('\n', at);
    if (end == std::string::npos) end = r.output.size();
    if (text::trim(std::string_view(r.output).substr(at, end - at)) == "vie") return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

OcrResult ocrImage(const std::string& image, const OcrEngine& e) {
  OcrResult res;
  std::string program = findProgram(e.program);
  if (program.empty()) {
    res.error = "NOWIN";
    return res;
  }
  TempPicture pic(tempFolder(e), image);
  if (!pic.error().empty()) {
    res.error = notRead(pic.error());
    return res;
  }
  // Sparse text: every word is found wherever it stands (a price far right of its dish is often
  // lost to the page layout otherwise); the rows are built from the boxes, not the engine's order.
  RunResult r = runCtx(launch(e, {program, pic.path(), "stdout", "-l", "vie", "--psm", "11", "tsv"}), e.limit, kMaxReport);
  std::string lines = r.timedOut ? std::string() : tsvWordLines(r.output);
  // Words read before the engine failed still count; a failure with nothing read is reported.
  if (r.error.empty() || !text::trim(lines).empty()) {
    res.words = parseWordLines(lines);
    return res;
  }
  // Only a failed run asks for the languages: a second start of the engine on every photo would
  // cost as much as a small menu's reading.
  if (!r.timedOut && lacksVietnamese(program, e)) {
    res.error = "NOLANG";
    return res;
  }
  res.error = notRead(runError(r, e));
  return res;
}

}  // namespace brovi
