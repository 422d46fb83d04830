/*
 * Starts tools as child processes on Linux with fork and execve, handing back a Child that owns
 * the read end of one output pipe. A second pipe carries an exec failure's errno back, so
 * startChild returns only a running child or an error. Child::kill and Child::wait share a mutex
 * and a reaped flag, so no kill is sent after the process is reaped. runCtx drives a child to its
 * end under a deadline, and readLines splits a stream into lines. Children given to bindChild sit
 * in one process-wide set that is killed at a normal exit.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "host/child.h"

extern char** environ;

namespace brovi {
namespace {

// The children bound to the program, killed at a normal exit (the death signal covers the rest).
struct Job {
  std::mutex mu;
  // Weak pointers keep a bound Child from being kept alive by the set; owner_less orders by
  // control block, so expired entries still compare consistently.
  std::set<std::weak_ptr<Child>, std::owner_less<std::weak_ptr<Child>>> members;
};

Job& job() {
  // The lambda runs once, so the exit handler is registered once, on the first bind.
  static Job* j = [] {
    auto* made = new Job;  // lives to the end of the process, past every static destructor
    std::atexit([] {
      std::lock_guard<std::mutex> g(job().mu);
      for (const auto& w : job().members)
        if (auto c = w.lock()) c->kill();
    });
    return made;
  }();
  return *j;
}

// Entries in `extra` replace inherited ones of the same name. For example, an environment of
// PATH=/usr/bin and LANG=C with extra {"LANG=vi"} gives PATH=/usr/bin, then LANG=vi.
std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
  std::set<std::string> given;
  for (const auto& e : extra) given.insert(nameOf(e));
  for (char** e = environ; e && *e; e++)
    if (!given.count(nameOf(*e))) out.emplace_back(*e);
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The pointers point into `v`'s strings, so `v` must stay unchanged while they are used; the
// trailing null ends the array as execve needs.
std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

// Only the output end is closed here; ending and reaping the process are left to kill() and
// wait().
Child::~Child() {
  if (out_ >= 0) ::close(out_);
}

// Holding mu_ while reading reaped_ keeps the kill from landing between the reap and the flag
// being set.
void Child::kill() {
  std::lock_guard<std::mutex> g(mu_);
  if (!reaped_) ::kill(pid_, SIGKILL);
}

std::string Child::wait() {
  // Waited for without reaping first, so a kill never reaches a process id the system reused.
  siginfo_t info{};
  while (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int st = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    // The reap and the flag change together under mu_, so a concurrent kill() sees either a live
    // process or reaped_.
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // For example, exit(3) gives "exit status 3", SIGKILL gives "signal: killed" and any other
  // signal gives "signal: " followed by the system's name for it.
  if (WIFEXITED(st)) return WEXITSTATUS(st) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return WTERMSIG(st) == SIGKILL ? "signal: killed" : std::string("signal: ") + strsignal(WTERMSIG(st));
  return "exit status -1";
}

std::shared_ptr<Child> startChild(const ChildLaunch& how, std::string& error) {
  if (how.argv.empty()) {
    error = "không có chương trình để chạy";
    return nullptr;
  }
  // Every string and pointer array is built before the fork, so the child only has to make system
  // calls before exec.
  std::vector<std::string> args = how.argv, env = mergedEnv(how.env);
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  int pipeFds[2];
  // O_CLOEXEC keeps these pipes out of other children started at the same time; dup2 onto 0, 1 and
  // 2 gives the child copies without the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  int errPipe[2];  // carries the exec failure's errno back; closed by a successful exec
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return nullptr;
  }
  // The parent's id is taken before the fork so the child can tell whether it was already
  // orphaned.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (how.endWithProgram) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);  // the program ended before the signal was armed
    }
    if (how.memoryLimit) {
      rlimit l{how.memoryLimit, how.memoryLimit};
      setrlimit(RLIMIT_AS, &l);
    }
    if (how.cpuSeconds > 0) {
      // Past the soft limit the system sends SIGXCPU, and at the hard limit one second later it
      // sends SIGKILL; with cpuSeconds 30 that is at 30 and 31 seconds.
      rlimit l{rlim_t(how.cpuSeconds), rlim_t(how.cpuSeconds) + 1};
      setrlimit(RLIMIT_CPU, &l);
    }
    // The server keeps its stop signals blocked for its own clean stop; a tool gets them back.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Input and the stream that is not read go to /dev/null, so the tool never waits for input or
    // blocks writing to an unread pipe.
    int devnull = ::open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(pipeFds[1], how.readStderr ? 2 : 1);
    dup2(devnull, how.readStderr ? 1 : 2);
    // The write end of errPipe stays open through exec; a successful exec closes it through
    // O_CLOEXEC.
    int keep = errPipe[1];
    // No listening socket or data file of the program reaches the tool.
    for (int fd = 3; fd < 4096; fd++)
      if (fd != keep) ::close(fd);
    execve(argv[0], argv.data(), envp.data());
    int e = errno;
    ssize_t ignored = ::write(keep, &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  ::close(pipeFds[1]);
  ::close(errPipe[1]);
  // Both write ends were already closed above, so only the read ends remain to close.
  if (pid < 0) {
    error = std::strerror(errno);
    ::close(pipeFds[0]);
    ::close(errPipe[0]);
    return nullptr;
  }
  int e = 0;
  ssize_t n;
  // This blocks until exec succeeds, which gives end of file with n 0, or the child writes its
  // errno; it ends only because the parent closed errPipe[1] above.
  do n = ::read(errPipe[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(errPipe[0]);
  // A full errno means exec failed; the child is reaped so no zombie is left.
  if (n == sizeof e) {
    error = std::strerror(e);
    int st;
    waitpid(pid, &st, 0);
    ::close(pipeFds[0]);
    return nullptr;
  }
  return std::make_shared<Child>(pid, pipeFds[0]);
}

void bindChild(const std::shared_ptr<Child>& child) {
  if (!child) return;
  Job& j = job();
  std::lock_guard<std::mutex> g(j.mu);
  // Expired entries are pruned on each bind, so the set grows only with live children.
  for (auto it = j.members.begin(); it != j.members.end();) it = it->expired() ? j.members.erase(it) : std::next(it);
  j.members.insert(child);
}

void killStale(const std::filesystem::path& exe) {
  if (exe.empty()) return;
  std::error_code ec;
  std::string me = std::to_string(getpid());
  // Only all-digit names in /proc are processes; links that cannot be read, such as other users'
  // processes, are skipped through `lec`.
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == me) continue;
    std::error_code lec;
    auto target = std::filesystem::read_symlink(e.path() / "exe", lec);
    if (!lec && target == exe) ::kill(std::atoi(name.c_str()), SIGKILL);
  }
}

RunResult runCtx(const ChildLaunch& how, std::chrono::milliseconds deadline, size_t maxOutput) {
  RunResult r;
  auto child = startChild(how, r.error);
  if (!child) return r;
  auto end = std::chrono::steady_clock::now() + deadline;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      child->kill();
      break;
    }
    pollfd p{child->output(), POLLIN, 0};
    // Each wait lasts at most one second; with 2500 ms left it waits 1000, and a timeout loops
    // back to check the deadline again.
    int n = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t got = ::read(child->output(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its output: it is ending
    // Output over the cap is still read so the child never blocks on a full pipe. With 10 bytes of
    // room and 100 read, 10 are kept.
    size_t room = maxOutput > r.output.size() ? maxOutput - r.output.size() : 0;
    r.output.append(buf, std::min<size_t>(room, size_t(got)));
  }
  // After a kill at the deadline this normally gives "signal: killed".
  r.error = child->wait();
  return r;
}

std::string findProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  // Using `<=` lets the part after the last colon be read; setting `at` to size+1 ends the loop.
  // "/a::/b" gives "/a", "" and "/b".
  while (at <= dirs.size()) {
    size_t colon = dirs.find(':', at);
    std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    at = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
    if (dir.empty()) continue;  // an empty entry would mean the current folder: never searched
    std::string full = dir + "/" + name;
    struct stat st{};
    // The regular-file test rules out directories, whose execute bit only means they can be
    // searched.
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

void readLines(int fd, size_t maxLine, const std::function<void(const std::string&)>& line,
               const std::function<bool()>& stop) {
  std::string cur;
  bool dropping = false;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // `stop()` is asked only after 200 ms pass with nothing to read, so a busy stream is read to
    // its end.
    int r = ::poll(&p, 1, 200);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (stop()) return;
      continue;
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++) {
      char c = buf[i];
      if (c == '\n') {
        if (!dropping) {
          if (!cur.empty() && cur.back() == '\r') cur.pop_back();
          line(cur);
        }
        cur.clear();
        dropping = false;
      } else if (!dropping) {
        cur.push_back(c);
        // With maxLine 4, "abcde\n" is dropped when 'e' makes five bytes, and the newline clears
        // `dropping` for the next line.
        if (cur.size() > maxLine) {
          cur.clear();
          dropping = true;  // the rest of this line is skipped
        }
      }
    }
  }
  // A last line with no newline is delivered at end of stream, but not when reading ended through
  // `stop()`.
  if (!cur.empty() && !dropping) line(cur);
}

}  // namespace brovi
