// Child processes of the program: started with an argument vector (never through a shell),
// one output stream read through a pipe, bound so that they end with the program, and the
// clean-up of stale copies of a tool left by an earlier run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brovi {

struct ChildLaunch {
  std::vector<std::string> argv;  // argv[0] is the executable's full path
  std::vector<std::string> env;   // "NAME=value" entries over this process's environment
  bool readStderr = false;        // read the child's standard error, else its standard output
  bool endWithProgram = false;    // the child is killed when this program ends, however it ends
  uint64_t memoryLimit = 0;       // bytes of address space the child may map; 0: no limit
  int cpuSeconds = 0;             // processor seconds before the system stops it; 0: no limit
};

class Child {
 public:
  Child(int pid, int outFd) : pid_(pid), out_(outFd) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }
  // The read end of the child's output; -1 once closed.
  int output() const { return out_; }
  // A hard kill; nothing once the child has been waited for.
  void kill();
  // Waits for the end; gives "exit status N", "signal: killed" and the like ("" for status 0).
  std::string wait();

 private:
  std::mutex mu_;
  int pid_;
  int out_;
  bool reaped_ = false;
};

// Starts the child; null with `error` set when it could not be started.
std::shared_ptr<Child> startChild(const ChildLaunch& how, std::string& error);
// Marks a child to end with the program (started with `endWithProgram`, the system ends it when
// the program ends; the program also ends it at a normal exit). A null child is ignored.
void bindChild(const std::shared_ptr<Child>& child);
// Kills every process, other than this one, whose executable is `exe`.
void killStale(const std::filesystem::path& exe);

// A tool run to its end.
struct RunResult {
  std::string output;      // the stream read, up to the cap (the rest is read and dropped)
  std::string error;       // "" for status 0; the start's failure, "exit status N", "signal: killed"
  bool timedOut = false;   // killed at the deadline
};
// Runs the child, reads its output while it runs and waits for its end; a child still running at
// the deadline is killed.
RunResult runCtx(const ChildLaunch& how, std::chrono::milliseconds deadline, size_t maxOutput = 4u << 20);
// The full path of `name` on PATH ("" when none is executable); a name with a "/" is itself.
std::string findProgram(const std::string& name);

// Reads the stream line by line until its end or until `stop()` is true while no data waits;
// lines longer than `maxLine` bytes are dropped and reading goes on.
void readLines(int fd, size_t maxLine, const std::function<void(const std::string&)>& line,
               const std::function<bool()>& stop);

}  // namespace brovi
