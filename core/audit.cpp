#include "core/audit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "core/app.h"
#include "core/fsutil.h"

namespace fs = std::filesystem;

namespace brovi {

namespace {

constexpr size_t kMaxLine = 1 << 20;

fs::path auditDir(const App& app) { return app.dataDir / "NhatKy"; }

// "YYYY-MM" of a time in its own zone.
std::string ownMonth(const Time& t) {
  int64_t local = t.sec + t.off;
  int64_t days = local / 86400;
  if (local % 86400 < 0) days--;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char b[16];
  std::snprintf(b, sizeof b, "%04lld-%02u", static_cast<long long>(y), m);
  return b;
}

fs::path monthFile(const App& app, const std::string& month) { return auditDir(app) / ("luuvet-" + month + ".jsonl"); }

bool appendText(const fs::path& p, const std::string& text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == text.size();
}

// Calls `f` with each non-empty line of `text`, without its line break.
template <class F>
void eachLine(std::string_view text, F f) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty()) f(line);
  }
}

// Replaces a month file through a temporary name, so a power cut or a report reading at the
// same moment sees the old entries or the new ones, never half a file.
void replaceFile(const fs::path& p, const std::string& text) {
  fs::path tmp = p;
  tmp += ".tmp";
  std::error_code ec;
  if (!writeFileSynced(tmp, text)) {
    fs::remove(tmp, ec);
    return;
  }
  fs::rename(tmp, p, ec);
  if (ec) fs::remove(tmp, ec);
  else syncFolder(p.parent_path());
}

// Reads the first `size` bytes of a month file and keeps the entries of the range. A line too
// long to be an entry is skipped, so it does not hide the rest of the month.
void readMonth(const fs::path& p, uint64_t size, const Time& from, const Time& to, std::vector<AuditLog>& out) {
  std::string text;
  if (!readWholeFile(p, text)) return;
  if (text.size() > size) text.resize(size);  // entries appended after the lock was let go
  eachLine(text, [&](std::string_view line) {
    if (line.size() > kMaxLine) return;
    AuditLog e;
    try {
      json::decode(line, e);
    } catch (const json::DecodeError&) {
      return;
    }
    if (!(e.time < from) && e.time < to) out.push_back(std::move(e));
  });
}

}  // namespace

void writeAudit(App& app, std::vector<AuditLog> entries) {
  if (entries.empty()) return;
  Time now = app.now();
  std::lock_guard<std::mutex> g(app.auditMu);
  std::error_code ec;
  fs::create_directories(auditDir(app), ec);
  std::map<std::string, std::string> byMonth;
  for (auto& e : entries) {
    if (e.time.isZero()) e.time = now;
    std::string& text = byMonth[ownMonth(e.time)];
    text += json::encodeCompact(e);
    text.push_back('\n');
  }
  for (const auto& [month, text] : byMonth) appendText(monthFile(app, month), text);
}

std::vector<AuditLog> readAudit(App& app, const Time& from, const Time& to) {
  // Note each month's file and its size under the lock; read them without it, so that a long
  // period does not hold up the actions that append while holding the data lock.
  std::vector<std::pair<fs::path, uint64_t>> files;
  {
    std::lock_guard<std::mutex> g(app.auditMu);
    // One listing of the folder, however long the period asked for.
    const std::string first = "luuvet-" + localMonth(from) + ".jsonl", last = "luuvet-" + localMonth(to) + ".jsonl";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(auditDir(app), ec)) {
      const std::string name = e.path().filename().string();
      if (name.size() != first.size() || name.rfind("luuvet-", 0) != 0 || name < first || name > last) continue;
      uint64_t size = fs::file_size(e.path(), ec);
      if (!ec) files.emplace_back(e.path(), size);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<AuditLog> out;
  for (const auto& [f, size] : files) readMonth(f, size, from, to, out);
  std::stable_sort(out.begin(), out.end(), [](const AuditLog& a, const AuditLog& b) { return a.time < b.time; });
  return out;
}

void deleteAudit(App& app, const Time& from, const Time& to) {
  std::lock_guard<std::mutex> g(app.auditMu);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(auditDir(app), ec)) {
    std::string text;
    if (!readWholeFile(e.path(), text)) continue;
    std::string kept;
    eachLine(text, [&](std::string_view line) {
      AuditLog a;
      bool inRange = false;
      try {
        json::decode(line, a);
        inRange = !(a.time < from) && a.time < to;
      } catch (const json::DecodeError&) {
      }
      if (inRange) return;
      kept.append(line);
      kept.push_back('\n');
    });
    if (kept.empty()) fs::remove(e.path(), ec);
    else if (kept != text) replaceFile(e.path(), kept);
  }
}

}  // namespace brovi
