/*
 * Whole-file reads and synced writes over raw POSIX descriptors. readFileStatus sizes its buffer
 * from fstat, then reads until end of file, and tells a missing file apart from any other failure.
 * Both writers go through writeSynced, which creates or truncates the file, runs the caller's
 * write step and fsyncs before closing, so true means the bytes reached the disk. syncFolder
 * flushes a folder's entries the same way after a rename.
 */
#include "core/fsutil.h"

#include "core/json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brovi {

ReadResult readFileStatus(const std::filesystem::path& p, std::string& out, std::string* err) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = std::strerror(errno);
    // Only ENOENT counts as Missing; permission and every other open error give Failed.
    return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  }
  struct stat st {};
  // A folder can be opened for reading, so it is refused explicitly here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (err) *err = S_ISDIR(st.st_mode) ? "là một thư mục" : std::strerror(errno);
    ::close(fd);
    return ReadResult::Failed;
  }
  // Read straight into the text, with room left for the JSON parser's padding.
  size_t want = static_cast<size_t>(st.st_size);
  out.clear();
  out.reserve(want + 64);
  out.resize(want);
  size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(out.size() + 65536);  // the file grew while read
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    // A read of 0 is end of file; a short read just loops for more.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err) *err = std::strerror(errno);
      ::close(fd);
      return ReadResult::Failed;
    }
    got += static_cast<size_t>(n);
  }
  // Trims the buffer to the bytes read, so a file that shrank while read is not padded with zeros.
  out.resize(got);
  ::close(fd);
  return ReadResult::Ok;
}

namespace {
// Creates or empties the file, lets `write` fill it, and flushes it to the disk.
template <class WriteFn>
bool writeSynced(const std::filesystem::path& p, std::string* err, WriteFn write) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = std::strerror(errno);
    return false;
  }
  bool ok = write(fd);
  // fsync runs only after a successful write, and a close error is recorded only when nothing
  // failed before, so err keeps the first failure.
  if (ok && ::fsync(fd) != 0) {
    if (err) *err = std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    if (err) *err = std::strerror(errno);
    ok = false;
  }
  return ok;
}
}  // namespace

bool writeFileSynced(const std::filesystem::path& p, std::string_view data, std::string* err) {
  return writeSynced(p, err, [&](int fd) {
    size_t done = 0;
    // Loops because write may take fewer bytes than asked; EINTR retries without advancing.
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (err) *err = std::strerror(errno);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  });
}

bool writePiecesSynced(const std::filesystem::path& p, const json::Pieces& text, std::string* err) {
  return writeSynced(p, err, [&](int fd) { return text.writeTo(fd, err); });
}

void syncFolder(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped silently, and fsync's result is not checked.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace brovi
