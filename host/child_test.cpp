/*
 * Exercises runCtx and findProgram against real processes. The sh helper wraps a script in /bin/sh
 * -c, so each test can shape the output, exit status, timing and signals it needs. The PATH test
 * builds its own folders, and afterwards it puts PATH back and removes the folders.
 */
#include "host/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace brovi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Defaults of a 10 s deadline and a 1 MiB cap (1 << 20 bytes) keep ordinary scripts well inside
// both limits.
RunResult sh(const std::string& script, std::chrono::milliseconds deadline = 10s, size_t cap = 1 << 20) {
  return runCtx({{"/bin/sh", "-c", script}}, deadline, cap);
}

TEST(RunCtx, KeepsOutputUpToTheCapAndReportsTheStatus) {
  auto ok = sh("echo hello");
  EXPECT_EQ(ok.output, "hello\n");
  EXPECT_EQ(ok.error, "");
  EXPECT_FALSE(ok.timedOut);

  // A talkative tool is read to its end, so it never blocks on a full pipe; only the cap is kept.
  auto big = sh("head -c 3000000 /dev/zero; exit 4", 10s, 1000);
  EXPECT_EQ(big.output.size(), 1000u);
  // The cut output still carries the exit status: 3000000 bytes come out, 1000 are kept, and
  // status 4 is reported.
  EXPECT_EQ(big.error, "exit status 4");
}

TEST(RunCtx, KillsAToolStillRunningAtTheDeadline) {
  auto r = sh("echo started; exec sleep 30", 300ms);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.output, "started\n");
  // exec replaces the shell with sleep, so the process killed at the deadline is the tool itself,
  // and the output written before it is kept.
  EXPECT_EQ(r.error, "signal: killed");
}

TEST(RunCtx, AMissingProgramIsAnErrorNotAnOutput) {
  auto r = runCtx({{"/nonexistent/tool"}}, 1s);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(r.output.empty());
}

TEST(RunCtx, TheMemoryLimitHoldsInTheChild) {
  ChildLaunch how{{"/bin/sh", "-c", "ulimit -v"}};
  how.memoryLimit = 512u << 20;
  // ulimit -v reports kilobytes: 512 << 20 is 536870912 bytes, and divided by 1024 that gives
  // 524288.
  EXPECT_EQ(runCtx(how, 5s).output, "524288\n");
}

TEST(RunCtx, AToolGetsTheStopSignalsTheServerKeepsBlocked) {
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, &old);
  auto r = sh("grep SigBlk /proc/self/status");
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // An all-zero SigBlk mask shows the child starts with nothing blocked, although the calling
  // thread blocks SIGTERM and SIGINT.
  EXPECT_EQ(r.output, "SigBlk:\t0000000000000000\n");
}

TEST(FindProgram, SearchesPathInOrderAndNeverTheCurrentFolder) {
  fs::path dir = fs::temp_directory_path() / ("brovi-path-" + std::to_string(getpid()));
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  auto tool = [](const fs::path& p, bool exec) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, exec ? fs::perms::owner_all : fs::perms::owner_read);
  };
  tool(dir / "a" / "ocr", false);  // present but not executable: skipped
  tool(dir / "b" / "ocr", true);
  const char* old = std::getenv("PATH");
  std::string keep = old ? old : "";
  // The two empty entries before the folders stand for the current folder, which the search must
  // pass over.
  setenv("PATH", ("::" + (dir / "a").string() + ":" + (dir / "b").string()).c_str(), 1);
  EXPECT_EQ(findProgram("ocr"), (dir / "b" / "ocr").string());
  EXPECT_EQ(findProgram("nothing-like-it"), "");
  // A full path to an executable comes back as it is.
  EXPECT_EQ(findProgram((dir / "b" / "ocr").string()), (dir / "b" / "ocr").string());
  setenv("PATH", keep.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brovi
