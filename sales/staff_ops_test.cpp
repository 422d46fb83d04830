// Accounts, roles, passwords, sessions and quick notes on the sample restaurant.
#include <gtest/gtest.h>

#include "sales/ops.h"
#include "sales/ops_util.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// A manager who manages accounts and serves tables, but is no administrator.
struct Staff : Shop {
  // Adds a manager role with user.manage and the order permissions but without at least one
  // permission that cashier holds, so the rank checks can be seen from below.
  Staff() {
    std::lock_guard<std::mutex> g(app->mu);
    Role m;
    m.id = "manager";
    m.name = "Quản lý ca";
    m.perms = List<std::string>(std::vector<std::string>{"user.manage", "order.add", "order.send", "order.bill",
                                                         "order.move", "order.cancel"});
    db().roles.push_back(m);
  }
  // Finds a user by username; null when none matches.
  const User* byName(const std::string& n) {
    for (const auto& u : db().users)
      if (u.username == n) return &u;
    return nullptr;
  }
  int logins = 0;
  // Puts a session token for the user straight into the session map, numbered so that each call
  // gives a new token.
  std::string login(const User& u) {
    std::string t = "tok-" + std::to_string(++logins);
    app->sessions[t] = u.id;
    return t;
  }
  // Counts the tokens that map to the given user id.
  size_t sessionsOf(int64_t id) {
    return static_cast<size_t>(std::count_if(app->sessions.begin(), app->sessions.end(),
                                             [&](const auto& kv) { return kv.second == id; }));
  }
};

// The cases run in order on one shop, so each refusal must leave nothing behind for the "new"
// case. A refusal comes back as its text after "!".
TEST(StaffOps, UserSave) {
  Staff s;
  User cashier = s.user("thungan", "cashier");
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  };
  // The "new" case also sends passHash and mustChange, which the form cannot carry, along with an
  // unknown language and an unknown area.
  std::vector<Case> cases = {
      {"no user name", R"({"username":"  ","name":"A","role":"waiter","password":"abc"})", "!Nhập tên đăng nhập và họ tên"},
      {"no name", R"({"username":"a","name":"","role":"waiter","password":"abc"})", "!Nhập tên đăng nhập và họ tên"},
      {"unknown role", R"({"username":"a","name":"A","role":"boss","password":"abc"})", "!Nhóm quyền không hợp lệ"},
      {"a name taken once cleaned", R"({"username":" THUNGAN ","name":"A","role":"waiter","password":"abc"})",
       "!Tên đăng nhập đã tồn tại"},
      {"short password for a new account", R"({"username":"a","name":"A","role":"waiter","password":"ab"})",
       "!Mật khẩu tối thiểu 3 ký tự"},
      {"an account that is gone", R"({"id":999,"username":"a","name":"A","role":"waiter"})", "!Không tìm thấy nhân viên"},
      {"new", R"({"username":" Lan ","name":"Chị Lan","role":"waiter","active":true,"password":"abc","lang":"fr",
                 "areas":[2,999],"passHash":"x","mustChange":true})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.run(withData("user.save", c.data)), c.want);
  }
  // The stored name is lowercased and trimmed from " Lan ". The language is empty because "fr" is
  // unknown, and area 999 is gone.
  const User& lan = *s.byName("lan");
  EXPECT_EQ(lan.name, "Chị Lan");
  EXPECT_EQ(lan.passHash, s.app->hashPass("abc"));
  EXPECT_FALSE(lan.mustChange);
  EXPECT_EQ(lan.lang, "");
  EXPECT_EQ(lan.areas, List<int64_t>(std::vector<int64_t>{2}));
  // An edit: a short password is taken, an unknown language keeps the stored one; a password
  // given to someone else's account must be changed at their next login.
  std::string edit = R"({"id":)" + std::to_string(cashier.id) +
                     R"(,"username":"thungan","name":"Hoa","role":"cashier","active":true,"password":"ab","lang":"fr"})";
  // Giving the cashier a known language first makes it visible that the unknown "fr" leaves that
  // language alone.
  for (auto& x : s.db().users)
    if (x.username == "thungan") x.lang = "en";
  EXPECT_EQ(s.run(withData("user.save", edit)), "");
  const User& hoa = *s.byName("thungan");
  EXPECT_EQ(hoa.passHash, s.app->hashPass("ab"));
  EXPECT_TRUE(hoa.mustChange);
  EXPECT_EQ(hoa.name, "Hoa");
  EXPECT_EQ(hoa.lang, "en");
}

// Walks the last-active-administrator rule through locks, demotions and deletions, with account 1
// as the shop's first administrator.
TEST(StaffOps, TheLastActiveAdministratorStays) {
  Staff s;
  User admin = s.admin;
  // Each use finishes this JSON, starting from the active flag.
  std::string self = R"({"id":1,"username":"admin","name":"Quản lý","role":"admin","active":)";
  // Locking oneself is refused by the own-account rule before the last-admin rule is reached.
  EXPECT_EQ(s.run(withData("user.save", self + "false}")),
            "!Không thể tự đổi nhóm quyền hoặc khóa tài khoản đang đăng nhập");
  // The body repeats "name"; the later value is the one stored, as the name check after it shows.
  EXPECT_EQ(s.run(withData("user.save", self + R"(true,"name":"Chủ","password":"moi"})")), "");
  EXPECT_FALSE(s.db().users[0].mustChange);  // one's own new password needs no change
  EXPECT_EQ(s.db().users[0].name, "Chủ");
  User other = s.user("chu2", "admin");
  std::string lock = R"({"id":1,"username":"admin","name":"Chủ","role":"admin","active":false})";
  // A second active administrator may lock account 1, which leaves that second one as the last
  // active administrator.
  EXPECT_EQ(s.run(other, withData("user.save", lock)), "");
  EXPECT_TRUE(lastAdmin(*s.app, other.id));
  // Run as the default administrator, both deleting and demoting the last active one are refused.
  EXPECT_EQ(s.run(withData("user.delete", "", other.id)), "!Phải giữ lại ít nhất một tài khoản Quản trị đang hoạt động");
  EXPECT_EQ(s.run(withData("user.save", R"({"id":)" + std::to_string(other.id) +
                                             R"(,"username":"chu2","name":"C","role":"cashier","active":true})")),
            "!Phải giữ lại ít nhất một tài khoản Quản trị đang hoạt động");
  // Reactivating account 1 gives two active administrators again.
  s.db().users[0].active = true;
  EXPECT_EQ(s.run(other, withData("user.delete", "", other.id)), "!Không thể xóa tài khoản đang đăng nhập");
  EXPECT_EQ(s.run(withData("user.delete", "", other.id)), "");  // with a second active admin it goes
  User third = s.user("chu3", "admin");
  s.db().users[0].active = false;
  // Account 1 is inactive, so lastAdmin for it is false and the delete goes through.
  EXPECT_EQ(s.run(third, withData("user.delete", "", 1)), "");  // an inactive admin does not count
  // Demoting oneself is refused by the own-account rule.
  EXPECT_EQ(s.run(third, withData("user.save", R"({"id":)" + std::to_string(third.id) +
                                                    R"(,"username":"chu3","name":"C","role":"cashier","active":true})")),
            "!Không thể tự đổi nhóm quyền hoặc khóa tài khoản đang đăng nhập");
  User cashier = s.user("thungan", "cashier");
  // The cashier lacks user.manage, so the refusal names that permission's label.
  EXPECT_EQ(s.run(cashier, withData("user.delete", "", third.id)), "!Bạn không có quyền: Quản lý nhân viên và phân quyền");
  Staff t;
  User m = t.user("ql", "manager");
  // In a fresh shop, holdsRole never grants a manager the administrator role, so account 1 is out
  // of reach.
  EXPECT_EQ(t.run(m, withData("user.delete", "", 1)), "!Không thể sửa hoặc xóa tài khoản có nhiều quyền hơn bạn");
}

// Every case runs as the manager on one shop, so the accepted role change at the end narrows the
// manager's own role.
TEST(StaffOps, AManagerGivesOnlyWhatTheyHold) {
  Staff s;
  User m = s.user("ql", "manager");
  User cashier = s.user("thungan", "cashier");
  struct Case {
    const char* name;
    std::string action, data;
    std::string want;
  };
  // Kept for the closing check, where the administrator makes an edit of the kind the manager was
  // refused.
  std::string cashierEdit = R"({"id":)" + std::to_string(cashier.id) +
                            R"(,"username":"thungan","name":"T","role":"cashier","active":true,"password":"xyz"})";
  // Editing account 1 is refused by the role check in userSave before editUser runs. The manager's
  // own role may not gain order.pay, while cashier may keep it because the stored cashier role
  // already has it.
  std::vector<Case> cases = {
      {"adds a waiter", "user.save", R"({"username":"nam","name":"Nam","role":"waiter","active":true,"password":"abc"})", ""},
      {"no administrator", "user.save", R"({"username":"x","name":"X","role":"admin","active":true,"password":"abc"})",
       "!Không thể giao nhóm quyền có quyền mà bạn không có"},
      {"no role with more", "user.save", R"({"username":"x","name":"X","role":"cashier","active":true,"password":"abc"})",
       "!Không thể giao nhóm quyền có quyền mà bạn không có"},
      {"no password for the administrator", "user.save",
       R"({"id":1,"username":"admin","name":"Quản lý","role":"admin","active":true,"password":"abc"})",
       "!Không thể giao nhóm quyền có quyền mà bạn không có"},
      {"no edit of an account with more", "user.save",
       R"({"id":)" + std::to_string(cashier.id) + R"(,"username":"thungan","name":"T","role":"waiter","active":true})",
       "!Không thể sửa hoặc xóa tài khoản có nhiều quyền hơn bạn"},
      {"no permission the manager lacks", "roles.save",
       R"([{"id":"admin","name":"Quản trị"},{"id":"manager","name":"QL","perms":["user.manage","order.pay"]},
          {"id":"cashier","name":"Thu ngân"},{"id":"waiter","name":"Phục vụ"},{"id":"kitchen","name":"Bếp"}])",
       "!Không thể thêm vào nhóm quyền một quyền mà bạn không có"},
      {"may take permissions away and keep the rest", "roles.save",
       R"([{"id":"admin","name":"Quản trị"},{"id":"manager","name":"QL","perms":["user.manage","order.add"]},
          {"id":"cashier","name":"Thu ngân","perms":["order.pay"]},{"id":"waiter","name":"Phục vụ","perms":["order.add"]},
          {"id":"kitchen","name":"Bếp"}])",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.run(m, withData(c.action, c.data)), c.want);
  }
  // Only the waiter was created; every refused save left no account behind.
  EXPECT_NE(s.byName("nam"), nullptr);
  EXPECT_EQ(s.byName("x"), nullptr);
  // The administrator passes holdsRole for any role, so this edit goes through.
  EXPECT_EQ(s.run(withData("user.save", cashierEdit)), "");  // the administrator keeps every power
}

// Counts sessions by user id after a password change, a lock and a deletion, and checks that the
// acting administrator's own session survives.
TEST(StaffOps, SessionsFollowThePassword) {
  Staff s;
  User waiter = s.user("phucvu", "waiter");
  s.login(waiter);
  s.login(waiter);
  std::string adminTok = s.login(s.admin);
  // Setting someone else's password ends all their sessions.
  std::string data = R"({"id":)" + std::to_string(waiter.id) +
                     R"(,"username":"phucvu","name":"P","role":"waiter","active":true,"password":"moi"})";
  // The administrator sets the waiter's password, so both waiter tokens go and the administrator's
  // token stays.
  EXPECT_EQ(s.run(withData("user.save", data)), "");
  EXPECT_EQ(s.sessionsOf(waiter.id), 0u);
  EXPECT_EQ(s.sessionsOf(s.admin.id), 1u);
  // A lock ends them; unlocking brings none back.
  s.login(waiter);
  std::string lock = R"({"id":)" + std::to_string(waiter.id) + R"(,"username":"phucvu","name":"P","role":"waiter","active":false})";
  // Locking ends the new session; the form needs no password for that.
  EXPECT_EQ(s.run(withData("user.save", lock)), "");
  EXPECT_EQ(s.sessionsOf(waiter.id), 0u);
  // A fresh session shows that deleting the account ends its sessions too.
  s.login(waiter);
  EXPECT_EQ(s.run(withData("user.delete", "", waiter.id)), "");
  EXPECT_EQ(s.sessionsOf(waiter.id), 0u);
  EXPECT_TRUE(s.app->sessions.count(adminTok));
}

// The waiter starts with the password "matkhau1", as the third case's passing old-password check
// shows. The cases run in order, and each one changes the stored state for the next.
TEST(StaffOps, OwnPassword) {
  Staff s;
  User w = s.user("phucvu", "waiter");
  struct Case {
    const char* name;
    bool mustChange;
    std::string data;
    std::string want;
  };
  // Keys are matched regardless of case, since "NEW" and "old" succeed. The unreadable body
  // decodes to empty fields and so fails the old-password check.
  std::vector<Case> cases = {
      {"wrong old password", false, R"({"Old":"sai","New":"abcd"})", "!Mật khẩu cũ không đúng"},
      {"unreadable body", false, "[1]", "!Mật khẩu cũ không đúng"},
      {"short new password", false, R"({"Old":"matkhau1","New":"ab"})", "!Mật khẩu mới tối thiểu 3 ký tự"},
      {"the default again", true, R"({"New":"pelto"})", "!Hãy đặt mật khẩu mới khác \"pelto\""},
      {"changed", true, R"({"NEW":"abcd"})", ""},
      {"then with the old one", false, R"({"old":"abcd","new":"efgh"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    User* acc = byId(s.db().users, w.id);
    // The flag is only ever set here, never cleared, so the success cases rely on the handler to
    // clear it.
    if (c.mustChange) acc->mustChange = true;
    std::string hash = acc->passHash;
    EXPECT_EQ(s.run(w, withData("user.password", c.data)), c.want);
    // A refusal must leave the hash as it was; a success must clear the forced change.
    if (!c.want.empty()) EXPECT_EQ(acc->passHash, hash);
    else EXPECT_FALSE(acc->mustChange);
  }
  // After "changed" stores abcd, the last case proves the old password is now abcd and leaves efgh
  // in place.
  EXPECT_EQ(byId(s.db().users, w.id)->passHash, s.app->hashPass("efgh"));
}

TEST(StaffOps, RolesAndNotes) {
  Staff s;
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  };
  // rest lists every other role, so a body made only of it reaches the administrator-role check
  // and nothing before it.
  std::string rest = R"({"id":"cashier","name":"T"},{"id":"waiter","name":"P"},{"id":"kitchen","name":"B"},{"id":"manager","name":"M"})";
  // The repeated id is " admin " after trimming. The role in use is named by its user, whom the
  // shop calls "NV phucvu".
  std::vector<Case> cases = {
      {"an id of 41 bytes", R"([{"id":")" + std::string(41, 'r') + R"(","name":"X"}])", "!Mã nhóm quyền không hợp lệ"},
      {"a repeated id", R"([{"id":"admin","name":"A"},{"id":" admin ","name":"B"}])", "!Mã nhóm quyền không hợp lệ"},
      {"a blank name", R"([{"id":"admin","name":" "}])", "!Nhập tên cho tất cả nhóm quyền"},
      {"no administrator role", "[" + rest + "]", "!Không được xóa nhóm Quản trị"},
      {"a role still in use", R"([{"id":"admin","name":"A"},{"id":"cashier","name":"T"}])",
       "!Nhóm quyền còn nhân viên (NV phucvu), hãy chuyển nhân viên sang nhóm khác trước khi xóa"},
      {"saved", std::string(R"([{"id":"admin","name":"Chủ","perms":["x"],"system":false},)") +
                    R"({"id":"waiter","name":"P","perms":["order.add","bay","order.add"],"system":true},)" + rest.substr(rest.find("{\"id\":\"kitchen")) + "]",
       ""},
  };
  // The waiter is created before the cases so that the waiter role is in use.
  s.user("phucvu", "waiter");
  auto before = s.db().roles;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.run(withData("roles.save", c.data)), c.want);
    // A refused save must leave the role list at its old size.
    if (!c.want.empty()) EXPECT_EQ(s.db().roles.size(), before.size());
  }
  // The saved list drops cashier, which no user holds here, and keeps admin, waiter, kitchen and
  // manager.
  ASSERT_EQ(s.db().roles.size(), 4u);
  EXPECT_EQ(s.db().roles[0].name, "Chủ");
  // The administrator role is forced to a system role with no permissions, whatever the body sent.
  EXPECT_TRUE(s.db().roles[0].system);
  EXPECT_TRUE(s.db().roles[0].perms.empty());
  EXPECT_FALSE(s.db().roles[1].system);
  // The unknown "bay" is gone, and the repeated "order.add" stays.
  EXPECT_EQ(s.db().roles[1].perms, List<std::string>(std::vector<std::string>{"order.add", "order.add"}));

  User w = *s.byName("phucvu");
  // A waiter has neither notes.edit nor settings.manage.
  EXPECT_EQ(s.run(w, withData("notes.save", "[]")), "!Bạn không có quyền: Sửa danh sách ghi chú nhanh cho bếp (ít cay, không đá...)");
  // The body has 49 notes. The two spellings of one note count once, the blank goes, the 50-letter
  // note is cut to 40, and of the 45 numbered notes only 38 fit under the limit of 40.
  std::vector<std::string> many = {"Ít đá", "ít đá", "", std::string(50, 'a')};
  for (int i = 0; i < 45; i++) many.push_back("Ghi chú " + std::to_string(i));
  std::string data = "[";
  for (size_t i = 0; i < many.size(); i++) data += (i ? ",\"" : "\"") + many[i] + "\"";
  EXPECT_EQ(s.run(withData("notes.save", data + "]")), "");
  const auto& q = s.db().settings.quickNotes;
  ASSERT_EQ(q.size(), 40u);
  EXPECT_EQ(q[0], "Ít đá");
  EXPECT_EQ(q[1], std::string(40, 'a'));
  // A JSON object where a list is expected fails decoding and is refused as bad data.
  EXPECT_EQ(s.run(withData("notes.save", "{}")), "!Dữ liệu không hợp lệ");
}

}  // namespace
}  // namespace brovi::testing
