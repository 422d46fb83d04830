/*
 * Checks the host helpers behind the browser window and the desktop shortcuts. It covers the
 * window's address with its device parameters, device IDs made from names, the browser's
 * arguments, and the quoting of a desktop entry's Exec value. It also covers when makeShortcuts
 * writes its entries and its marker. The guard structs change process-wide environment variables
 * for one test, so these tests rely on not running in parallel within one process.
 */
#include "host/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/app.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

// The device name comes from BROVI_DEVICE for the length of one test.
struct DeviceName {
  // Overwrites any value already set; the destructor unsets the variable rather than putting back
  // an earlier one.
  explicit DeviceName(const char* name) { setenv("BROVI_DEVICE", name, 1); }
  ~DeviceName() { unsetenv("BROVI_DEVICE"); }
};

TEST(WindowAddress, DeviceParametersFollowTheURLRule) {
  // Lowered, with the accented letter and the space each turned into one dash, "Quầy 1" gives
  // "pc-qu-y-1".
  DeviceName dev("Quầy 1");
  EXPECT_EQ(devID(), "pc-qu-y-1");
  // An address gets thietbi and tbn appended, after "?" or after "&" when it already has a query,
  // with the name form-encoded (UTF-8 bytes as percent escapes, space as "+"). An address that
  // already carries thietbi, or names setup.html or khach.html, is left as it is.
  const struct {
    const char* url;
    const char* want;
  } cases[] = {
      {"http://localhost:8970", "http://localhost:8970?thietbi=pc-qu-y-1&tbn=Qu%E1%BA%A7y+1"},
      {"http://192.168.1.5:8970/?maycon=8970", "http://192.168.1.5:8970/?maycon=8970&thietbi=pc-qu-y-1&tbn=Qu%E1%BA%A7y+1"},
      {"http://localhost:8970/?thietbi=pc-khac", "http://localhost:8970/?thietbi=pc-khac"},
      {"http://localhost:8970/setup.html?loi=1", "http://localhost:8970/setup.html?loi=1"},
      {"http://localhost:8970/khach.html?d=pc-qu-y-1", "http://localhost:8970/khach.html?d=pc-qu-y-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowURL(c.url), c.want) << c.url;
}

TEST(WindowAddress, DeviceIDs) {
  // Upper case is lowered, dots and underscores become dashes, and an empty name falls back to
  // "pc-may".
  const struct {
    const char* name;
    const char* id;
  } cases[] = {{"QUAY-THU-NGAN", "pc-quay-thu-ngan"}, {"may.ban_2", "pc-may-ban-2"}, {"", "pc-may"}};
  for (const auto& c : cases) EXPECT_EQ(devID(c.name), c.id) << c.name;
}

// The positions are fixed: index 1 is the app address and index 3 the profile folder. --no-sandbox
// comes last and only when running as root.
TEST(WindowAddress, SandboxIsLeftOffOnlyForRoot) {
  auto user = browserArgs("/usr/bin/chromium", "http://localhost:1", "/d/CuaSo", false);
  EXPECT_EQ(user[1], "--app=http://localhost:1");
  EXPECT_EQ(user[3], "--user-data-dir=/d/CuaSo");
  EXPECT_EQ(std::count(user.begin(), user.end(), "--no-sandbox"), 0);
  auto root = browserArgs("/usr/bin/chromium", "http://localhost:1", "/d/CuaSo", true);
  EXPECT_EQ(root.back(), "--no-sandbox");
}

// The Exec value as it stands in the file: the argument's quoting, then the string escapes.
TEST(DesktopEntry, ExecArgumentsAreQuotedByTheEntryRules) {
  // Two layers apply. execArg quotes a path that holds a space or a reserved character and puts a
  // backslash before double quote, dollar, backquote and backslash; % is only doubled, without
  // quotes. entryString then doubles every backslash, so a double quote in the path ends up in the
  // file as two backslashes and the quote.
  const struct {
    const char* arg;
    const char* inFile;
  } cases[] = {
      {"/opt/brovi/brovi", "/opt/brovi/brovi"},
      {"/home/an/Quán Hoa/brovi", "\"/home/an/Quán Hoa/brovi\""},
      {"/tmp/O'Neil/brovi", "\"/tmp/O'Neil/brovi\""},
      {"/tmp/say \"hi\"/b", "\"/tmp/say \\\\\"hi\\\\\"/b\""},
      {"/tmp/$HOME/b", "\"/tmp/\\\\$HOME/b\""},
      {"/tmp/50%/b", "/tmp/50%%/b"},
      {"/tmp/a\\b", "\"/tmp/a\\\\\\\\b\""},
      {"/tmp/`x`", "\"/tmp/\\\\`x\\\\`\""},
  };
  for (const auto& c : cases) EXPECT_EQ(entryString(execArg(c.arg)), c.inFile) << c.arg;
  // A leading space, a tab and a newline each become a backslash followed by s, t and n.
  EXPECT_EQ(entryString(" a\tb\nc"), "\\sa\\tb\\nc");
}

// HOME and XDG_DATA_HOME point into a folder of the test's own for its length.
struct TestHome {
  testkit::TempDir dir;
  std::string keep = std::getenv("HOME") ? std::getenv("HOME") : "";
  TestHome() {
    setenv("HOME", dir.path().c_str(), 1);
    // With XDG_DATA_HOME gone, the menu's folder falls under HOME/.local/share inside the
    // temporary folder.
    unsetenv("XDG_DATA_HOME");
    std::filesystem::create_directories(dir / "Desktop");
  }
  ~TestHome() { setenv("HOME", keep.c_str(), 1); }
};

TEST(Shortcuts, MadeOncePerExecutableAndEditionUnlessForced) {
  TestHome home;
  testkit::TestApp t("time");
  std::filesystem::path entry = home.dir / "Desktop" / (t.app->ed.appName() + ".desktop");
  std::filesystem::path marker = t.dir / "shortcut.txt";
  ASSERT_EQ(makeShortcuts(*t.app, false), "");
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_TRUE(std::filesystem::exists(home.dir / ".local/share/applications" / entry.filename()));
  std::string mark = testkit::readFile(marker);
  // The marker is the executable path, a bar, then the edition. Only the part from the bar is
  // compared, because the path depends on where the test binary runs.
  EXPECT_EQ(mark.substr(mark.find('|')), "|time");

  std::filesystem::remove(entry);
  // A matching marker makes the unforced call return before anything is written.
  EXPECT_EQ(makeShortcuts(*t.app, false), "");
  EXPECT_FALSE(std::filesystem::exists(entry)) << "made once for this executable";
  EXPECT_EQ(makeShortcuts(*t.app, true), "");
  EXPECT_TRUE(std::filesystem::exists(entry)) << "forced";

  std::filesystem::remove(entry);
  testkit::writeFile(marker, "/elsewhere/brovi|time");  // the program was copied to another folder
  EXPECT_EQ(makeShortcuts(*t.app, false), "");
  EXPECT_TRUE(std::filesystem::exists(entry));
  // The stale marker is replaced by the current executable and edition.
  EXPECT_EQ(testkit::readFile(marker), mark);
}

// A file standing where the menu folder should be stops that folder from being made. A folder
// standing at the temporary entry's path stops its open. Either way the error names that path, and
// the marker is never written.
TEST(Shortcuts, AFolderThatCannotBeWrittenIsReportedAndLeavesNoMarker) {
  const struct {
    const char* blocked;  // a file where a folder should be, or a folder where a file should be
    bool asFolder;
  } cases[] = {{".local/share/applications", false}, {"Desktop/brovi-shortcut-tmp.desktop", true}};
  for (const auto& c : cases) {
    TestHome home;
    std::filesystem::path at = home.dir / c.blocked;
    std::filesystem::create_directories(c.asFolder ? at : at.parent_path());
    if (!c.asFolder) testkit::writeFile(at, "not a folder");
    testkit::TestApp t("time");
    std::string err = makeShortcuts(*t.app, true);
    // rfind at position 0 checks that the error starts with the prefix.
    EXPECT_EQ(err.rfind("Không ghi được tệp " + at.string() + ": ", 0), 0u) << err;
    EXPECT_FALSE(std::filesystem::exists(t.dir / "shortcut.txt")) << c.blocked;
  }
}

}  // namespace
}  // namespace brovi
