// The staff's accounts and roles, each user's language and own password, and the kitchen's
// quick notes. Someone who manages accounts without being an administrator gives and edits
// only what they hold themselves. A refusal comes before any change.
#include <algorithm>

#include "core/app.h"
#include "core/errors.h"
#include "core/perms.h"
#include "core/seed.h"
#include "core/text.h"
#include "core/users.h"
#include "sales/ops.h"
#include "sales/ops_util.h"
#include "sales/orders.h"

namespace brovi {

namespace {

const char* const kKeepAdmin = "Phải giữ lại ít nhất một tài khoản Quản trị đang hoạt động";
const char* const kAboveYou = "Không thể sửa hoặc xóa tài khoản có nhiều quyền hơn bạn";

User* account(App& app, int64_t id) { return byId(app.db.users, id); }

// A language code counts only if it is listed in kLangCodes; in the tests "fr" is not listed.
bool knownLang(const std::string& c) { return std::find(kLangCodes.begin(), kLangCodes.end(), c) != kLangCodes.end(); }

bool isAdmin(const User& u) { return u.role == "admin"; }

// Whether the acting user holds every permission of the role.
bool holdsRole(const App& app, const User& actor, const std::string& roleId) {
  // An administrator holds any role, and nobody else holds the administrator role. Any other role
  // needs each of its permissions to pass can for the actor.
  if (isAdmin(actor)) return true;
  if (roleId == "admin") return false;
  const Role* r = findRole(app, roleId);
  if (!r) return true;  // a role that is gone gives nothing
  return std::all_of(r->perms.begin(), r->perms.end(), [&](const std::string& p) { return can(app, &actor, p); });
}

// Ends every session of an account. One's own new password ends one's other sessions in the
// action route, which knows the session that asked.
void endSessions(App& app, int64_t userId) {
  // Sessions map a token to a user id, so every token of the account is dropped at once.
  std::erase_if(app.sessions, [&](const auto& kv) { return kv.second == userId; });
}

// The fields a save may set, keyed by F. Keys outside these, such as passHash or mustChange in the
// tests, cannot reach the account. An id of 0 means a new account.
struct UserForm {
  int64_t id = 0;
  std::string username, name, role;
  bool active = false;
  std::string lang;
  List<int64_t> areas;
  std::string password;
  static constexpr auto fields() {
    using U = UserForm;
    return std::tuple{F("id", &U::id),         F("username", &U::username), F("name", &U::name),
                      F("role", &U::role),     F("active", &U::active),     F("lang", &U::lang),
                      F("areas", &U::areas),   F("password", &U::password)};
  }
};

// Applies a save to an existing account after userSave has checked the name, the new role and
// uniqueness. Every refusal here comes before the first write, so a refused edit changes nothing.
void editUser(App& app, User& u, const UserForm& f) {
  User* acc = account(app, f.id);
  if (!acc) throw Refusal("Không tìm thấy nhân viên");
  // The check is against the account's current role, so a manager cannot touch an administrator,
  // not even to demote them.
  if (!holdsRole(app, u, acc->role)) throw Refusal(kAboveYou);
  bool own = acc->id == u.id;
  if (own && (f.role != acc->role || !f.active))
    throw Refusal("Không thể tự đổi nhóm quyền hoặc khóa tài khoản đang đăng nhập");
  // Unless the account stays an active administrator, it must not be the only active one. For
  // example, lastAdmin(app, 1) is true when account 1 is the sole active admin.
  if (!(f.role == "admin" && f.active) && lastAdmin(app, acc->id)) throw Refusal(kKeepAdmin);
  bool locked = acc->active && !f.active;
  acc->username = f.username;
  acc->name = f.name;
  acc->role = f.role;
  acc->active = f.active;
  // Area ids go through cleanAreas; the tests show an unknown id such as 999 dropped from [2,999].
  acc->areas = cleanAreas(app, f.areas).value_or(List<int64_t>::none());
  // An empty code clears the language, and an unknown one leaves the stored language as it was.
  if (f.lang.empty() || knownLang(f.lang)) acc->lang = f.lang;
  // On an edit any non-empty password is taken, even one under three characters; only new accounts
  // meet the minimum.
  if (!f.password.empty()) {
    acc->passHash = app.hashPass(f.password);
    // A password set for someone else must be changed at their next login; one's own new password
    // need not be.
    acc->mustChange = !own;
  }
  // A new password or a lock shuts out whoever was still logged in with the old one.
  if (!own && (!f.password.empty() || locked)) endSessions(app, acc->id);
}

std::string userSave(App& app, User& u, Action& a, const Time&) {
  UserForm f = decodeData<UserForm>(a.data);
  // Lowercasing and trimming before the uniqueness loop makes " THUNGAN " clash with "thungan".
  f.username = text::trim(text::lower(f.username));
  if (f.username.empty() || f.name.empty()) throw Refusal("Nhập tên đăng nhập và họ tên");
  if (!findRole(app, f.role)) throw Refusal("Nhóm quyền không hợp lệ");
  if (!holdsRole(app, u, f.role)) throw Refusal("Không thể giao nhóm quyền có quyền mà bạn không có");
  // The loop skips the form's own id, so an edit may keep its name.
  for (const auto& x : app.db.users)
    if (x.id != f.id && x.username == f.username) throw Refusal("Tên đăng nhập đã tồn tại");
  if (f.id != 0) {
    editUser(app, u, f);
    return "";
  }
  // size() counts bytes, not letters.
  if (f.password.size() < 3) throw Refusal("Mật khẩu tối thiểu 3 ký tự");
  User n;
  n.id = app.db.newID();
  n.username = f.username;
  n.name = f.name;
  n.role = f.role;
  n.passHash = app.hashPass(f.password);
  n.active = f.active;
  n.areas = cleanAreas(app, f.areas).value_or(List<int64_t>::none());
  // A new account with an unknown language gets an empty one.
  n.lang = knownLang(f.lang) ? f.lang : "";
  app.db.users.push_back(std::move(n));
  return "";
}

std::string userDelete(App& app, User& u, Action& a, const Time&) {
  if (a.id == u.id) throw Refusal("Không thể xóa tài khoản đang đăng nhập");
  // The rank check runs only when the account exists; a missing id still goes on to the last-admin
  // check and eraseFirst.
  if (User* acc = account(app, a.id); acc && !holdsRole(app, u, acc->role)) throw Refusal(kAboveYou);
  if (lastAdmin(app, a.id)) throw Refusal(kKeepAdmin);
  eraseFirst(app.db.users, a.id);
  endSessions(app, a.id);
  return "";
}

struct PasswordForm {
  std::string oldPass, newPass;
  static constexpr auto fields() {
    return std::tuple{F("Old", &PasswordForm::oldPass), F("New", &PasswordForm::newPass)};
  }
};

// Changes the caller's own password. A body that fails to decode becomes an empty form, which then
// fails the old-password check unless mustChange is set.
std::string userPassword(App& app, User& u, Action& a, const Time&) {
  PasswordForm f;
  try {
    f = decodeData<PasswordForm>(a.data);
  } catch (const Refusal&) {
    f = PasswordForm{};
  }
  // The account is looked up by the caller's id; if it is gone, nothing changes and no refusal is
  // given.
  User* acc = account(app, u.id);
  if (!acc) return "";
  // A forced change skips the old password; otherwise the hash of the given old password must
  // match the stored one.
  if (!acc->mustChange && !sameHash(app.hashPass(f.oldPass), acc->passHash)) throw Refusal("Mật khẩu cũ không đúng");
  if (f.newPass.size() < 3) throw Refusal("Mật khẩu mới tối thiểu 3 ký tự");
  // Under a forced change, the build's default password may not be chosen again.
  if (acc->mustChange && f.newPass == app.build.defaultPassword)
    throw Refusal("Hãy đặt mật khẩu mới khác \"" + app.build.defaultPassword + "\"");
  acc->passHash = app.hashPass(f.newPass);
  acc->mustChange = false;
  return "";
}

std::string userLang(App& app, User& u, Action& a, const Time&) {
  if (!knownLang(a.note)) throw Refusal("Ngôn ngữ không hợp lệ");
  if (User* acc = account(app, u.id)) acc->lang = a.note;
  return "";
}

// The permissions a role of the new list adds to what the stored role of that id holds.
bool addsUnheld(const App& app, const User& actor, const Role& r) {
  // Permissions the stored role already had may stay even if the actor lacks them; only additions
  // must be held. A role id not yet stored has none, so each of its permissions counts as added.
  const Role* stored = findRole(app, r.id);
  for (const auto& p : r.perms) {
    bool had = stored && std::find(stored->perms.begin(), stored->perms.end(), p) != stored->perms.end();
    if (!had && !can(app, &actor, p)) return true;
  }
  return false;
}

// Replaces the whole role list at once. Each entry is cleaned and checked into out, and
// app.db.roles is swapped only after all checks pass, so a refusal leaves the old list.
std::string rolesSave(App& app, User& u, Action& a, const Time&) {
  List<Role> given = decodeData<List<Role>>(a.data);
  List<Role> out = List<Role>::none();
  for (auto& r : given) {
    r.id = text::trim(r.id);
    r.name = text::trim(r.name);
    // Ids are trimmed before the duplicate test, so " admin " repeats "admin"; the 40 limit counts
    // bytes.
    if (r.id.empty() || r.id.size() > 40 || byId(out, r.id)) throw Refusal("Mã nhóm quyền không hợp lệ");
    if (r.name.empty()) throw Refusal("Nhập tên cho tất cả nhóm quyền");
    List<std::string> perms = List<std::string>::none();
    // The administrator role is forced to a system role with an empty list, since holdsRole grants
    // an administrator everything through isAdmin. Other roles keep only permissions found in
    // permDefs, repeats included.
    if (r.id == "admin") {
      r.system = true;
    } else {
      r.system = false;
      for (const auto& p : r.perms)
        if (std::any_of(app.permDefs.begin(), app.permDefs.end(), [&](const PermDef& d) { return d.id == p; }))
          perms.push_back(p);
    }
    r.perms = std::move(perms);
    if (!isAdmin(u) && addsUnheld(app, u, r)) throw Refusal("Không thể thêm vào nhóm quyền một quyền mà bạn không có");
    out.push_back(std::move(r));
  }
  if (!byId(out, std::string("admin"))) throw Refusal("Không được xóa nhóm Quản trị");
  // Every user's role must remain in the new list.
  for (const auto& x : app.db.users)
    if (!byId(out, x.role))
      throw Refusal("Nhóm quyền còn nhân viên (" + x.name + "), hãy chuyển nhân viên sang nhóm khác trước khi xóa");
  app.db.roles = std::move(out);
  return "";
}

std::string notesSave(App& app, User& u, Action& a, const Time&) {
  // Either permission allows the save; the refusal names only notes.edit.
  if (!can(app, &u, "notes.edit") && !can(app, &u, "settings.manage"))
    throw Refusal("Bạn không có quyền: " + permLabel(app, "notes.edit"));
  List<std::string> given = decodeData<List<std::string>>(a.data);
  List<std::string> notes = List<std::string>::none();
  for (const auto& n : given) {
    std::string t = text::cutChars(text::trim(n), 40);
    // Blanks are dropped before counting, and once forty notes are kept every later one is
    // skipped.
    if (t.empty() || notes.size() >= 40) continue;
    // Duplicates are judged ignoring case, after trimming and cutting.
    if (std::any_of(notes.begin(), notes.end(), [&](const std::string& k) { return text::equalFold(k, t); })) continue;
    notes.push_back(std::move(t));
  }
  app.db.settings.quickNotes = std::move(notes);
  return "";
}

}  // namespace

// True only when at least one active administrator exists and each of them is userId. Inactive
// administrators do not count, and with no active administrator at all the result is false.
bool lastAdmin(const App& app, int64_t userId) {
  bool found = false;
  for (const auto& x : app.db.users) {
    if (!x.active || x.role != "admin") continue;
    if (x.id != userId) return false;
    found = true;
  }
  return found;
}

// Registers each handler under its action name.
void addStaffOps(OpTable& t) {
  t["user.save"] = userSave;
  t["user.delete"] = userDelete;
  t["user.password"] = userPassword;
  t["user.lang"] = userLang;
  t["roles.save"] = rolesSave;
  t["notes.save"] = notesSave;
}

}  // namespace brovi
