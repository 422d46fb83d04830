/*
 * Implements the saturating money arithmetic and the money, quantity and tender texts declared in
 * the header.
 */
#include "core/money_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace brovi {

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace

int64_t round(double x) {
  if (std::isnan(x)) return 0;
  double r = std::round(x);  // halves away from zero
  // This is 2^63 as a double. kMax itself would round up to it, so >= catches every value that is
  // too large.
  if (r >= 9223372036854775808.0) return kMax;
  // −2^63 is exactly kMin, so only values below it saturate.
  if (r < -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(r);
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  // Only a positive b can overflow upward.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

int64_t satSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

int64_t satMul(int64_t a, int64_t b) {
  int64_t r;
  // Opposite signs overflow toward kMin.
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

std::string fmtMoneyVN(int64_t n) {
  // The magnitude as unsigned, so the lowest int64 has one too.
  uint64_t u = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(u);
  std::string out;
  if (n < 0) out.push_back('-');
  for (size_t i = 0; i < digits.size(); i++) {
    // For 1234567 (7 digits), dots go in before i = 1 and i = 4, giving 1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}

std::string qtyText(double q) {
  if (q == 0) q = 0;  // no "-0"
  char buf[400];
  // Fixed form with no precision gives the shortest text that reads back to q. 400 chars covers
  // the widest double, about 309 digits.
  auto r = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::to_string(q);
  return std::string(buf, r.ptr);
}

const std::map<std::string, std::string>& payMethods() {
  static const std::map<std::string, std::string> m = {{"cash", "Tiền mặt"},
                                                       {"transfer", "Chuyển khoản"},
                                                       {"card", "Quẹt thẻ"},
                                                       {"debt", "Ghi nợ"},
                                                       {"deposit", "Tiền cọc"}};
  return m;
}

}  // namespace brovi
