/*
 * Builds the permission catalogue and the default roles of each edition, and hashes passwords with
 * SHA-256 through OpenSSL. The hash check uses OpenSSL's constant-time compare.
 */
#include "core/perms.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/escape.h"

namespace brovi {

// Returns a fresh vector on each call; each entry holds an id, a label and a group.
std::vector<PermDef> basePermDefs() {
  return {
      {"order.add", "Mở bàn, gọi món, sửa món chưa gửi bếp, ghi chú", "Bán hàng"},
      {"notes.edit", "Sửa danh sách ghi chú nhanh cho bếp (ít cay, không đá...)", "Bán hàng"},
      {"order.send", "Gửi bếp / in phiếu chế biến", "Bán hàng"},
      {"order.bill", "In phiếu tạm tính", "Bán hàng"},
      {"order.move", "Chuyển bàn, gộp bàn", "Bán hàng"},
      {"order.cancel", "Hủy bàn (chưa gửi bếp)", "Bán hàng"},
      {"order.reduce_sent", "Giảm / hủy món đã gửi bếp", "Bán hàng"},
      {"order.price", "Sửa giá bán khi bán hàng (món giá mở, đổi giá dòng món)", "Bán hàng"},
      {"order.void_approve", "Duyệt giảm / xóa món (quản lý xác nhận qua điện thoại hoặc mật khẩu)", "Quản lý"},
      {"order.time", "Chỉnh giờ vào/ra, dừng, hủy tính giờ (karaoke, bida)", "Bán hàng"},
      {"order.discount", "Giảm giá", "Thu ngân"},
      {"order.pay", "Thanh toán", "Thu ngân"},
      {"invoice.reprint", "In lại hóa đơn", "Thu ngân"},
      {"invoice.void", "Hủy hóa đơn đã thanh toán", "Thu ngân"},
      {"report.today", "Xem doanh thu hôm nay trên sơ đồ bàn", "Báo cáo"},
      {"report.view", "Xem báo cáo, danh sách hóa đơn, món hủy", "Báo cáo"},
      {"report.export", "Xuất báo cáo ra Excel", "Báo cáo"},
      {"menu.manage", "Thêm, sửa, xóa món và nhóm món, giá bán", "Quản lý"},
      {"stock.view", "Xem tồn kho, lịch sử kho", "Kho"},
      {"stock.manage", "Nhập kho, xuất kho, kiểm kê, sửa nguyên liệu", "Kho"},
      {"layout.edit", "Thêm, sửa khu vực, bàn và thiết kế sơ đồ bàn", "Quản lý"},
      {"settings.manage", "Cài đặt cửa hàng, máy in, bếp", "Quản lý"},
      {"user.manage", "Quản lý nhân viên và phân quyền", "Quản lý"},
      {"backup.manage", "Sao lưu, phục hồi dữ liệu", "Quản lý"},
      {"remote.access", "Truy cập, quản lý từ xa qua Internet (4G, wifi khác)", "Quản lý"},
      {"kitchen.view", "Màn hình bếp: xem phiếu chế biến, báo món xong", "Bếp"},
      {"shift.manage", "Quản lý ca: xem tiền mọi ca, chốt hộ, mở lại ca đã chốt", "Quản lý"},
      {"customer.manage", "Quản lý khách hàng, tích điểm, khuyến mãi", "Quản lý"},
  };
}

std::map<std::string, std::string> permNamesOf(const std::vector<PermDef>& defs) {
  std::map<std::string, std::string> m;
  // A repeated id keeps the label of its last entry.
  for (const auto& d : defs) m[d.id] = d.name;
  return m;
}

// Wraps the perm ids in a List so defaultRoles can write each role as one expression.
static Role role(std::string id, std::string name, bool system, std::vector<std::string> perms) {
  Role r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.system = system;
  r.perms = List<std::string>(std::move(perms));
  return r;
}

// Both editions start admin with an empty perm list and system set, so its access comes from the
// flag, not the list.
List<Role> defaultRoles(const Edition& ed) {
  if (ed.isSpa()) {
    // The spa set has no kitchen role. Its cashier lacks order.send, order.time, order.reduce_sent
    // and notes.edit but gains customer.manage.
    return List<Role>(std::vector<Role>{
        role("admin", "Quản trị", true, {}),
        role("cashier", "Lễ tân / Thu ngân", false,
             {"order.add", "order.bill", "order.move", "order.cancel", "order.price", "order.discount", "order.pay",
              "invoice.reprint", "report.today", "report.view", "stock.view", "customer.manage"}),
        role("waiter", "Kỹ thuật viên (KTV)", false, {"order.add", "order.bill"}),
    });
  }
  // Every other edition gets four roles. The waiter may open, send, bill, move and cancel, but not
  // pay.
  return List<Role>(std::vector<Role>{
      role("admin", "Quản trị", true, {}),
      role("cashier", "Thu ngân", false,
           {"order.add", "order.send", "order.bill", "order.move", "order.cancel", "order.time", "order.reduce_sent",
            "order.price", "order.discount", "notes.edit", "order.pay", "invoice.reprint", "report.today",
            "report.view", "stock.view"}),
      role("waiter", "Phục vụ", false, {"order.add", "order.send", "order.bill", "order.move", "order.cancel"}),
      role("kitchen", "Bếp / Bar", false, {"kitchen.view"}),
  });
}

std::string hashPass(std::string_view salt, std::string_view password) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The salt goes in before the password, so the same password under two salts gives unrelated
  // hashes.
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, salt.data(), salt.size());
  EVP_DigestUpdate(ctx, password.data(), password.size());
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  // Hex of a 32-byte SHA-256 digest, so always 64 lower-case characters.
  return hexLower(md, len);
}

bool sameHash(std::string_view a, std::string_view b) {
  // A size mismatch returns at once. Only texts of equal length go to CRYPTO_memcmp, whose time
  // does not depend on where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace brovi
