#include "core/hugepages.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brovi {

void preferHugePages(char** argv) {
  const char* cur = std::getenv("GLIBC_TUNABLES");
  std::string t = cur ? cur : "";
  if (t.find("glibc.malloc.hugetlb") != std::string::npos) return;
  t = t.empty() ? "glibc.malloc.hugetlb=1" : t + ":glibc.malloc.hugetlb=1";
  setenv("GLIBC_TUNABLES", t.c_str(), 1);
  execv("/proc/self/exe", argv);
  // Not restarted: go on as we are.
}

}  // namespace brovi
