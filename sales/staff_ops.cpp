// Operations on the staff's own accounts.
#include <algorithm>

#include "core/app.h"
#include "core/errors.h"
#include "core/seed.h"
#include "sales/ops.h"

namespace brovi {

namespace {

User* account(App& app, int64_t id) {
  for (auto& x : app.db.users)
    if (x.id == id) return &x;
  return nullptr;
}

// The acting user's interface language.
std::string userLang(App& app, User& u, Action& a, const Time&) {
  if (std::find(kLangCodes.begin(), kLangCodes.end(), a.note) == kLangCodes.end())
    throw Refusal("Ngôn ngữ không hợp lệ");
  if (User* acc = account(app, u.id)) acc->lang = a.note;
  return "";
}

}  // namespace

void addStaffOps(OpTable& t) { t["user.lang"] = userLang; }

}  // namespace brovi
