// Money arithmetic and the texts of money, quantities and tenders that the bills, tickets and
// the audit trail share. Every sum stops at the int64 range instead of wrapping, so absurd
// amounts give a capped figure.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace brovi {

// Nearest whole number, halves away from zero (2.5 → 3, −2.5 → −3); saturates at the int64
// range and gives 0 for NaN.
int64_t round(double x);

// Sums and products of money that stop at the int64 range instead of overflowing.
int64_t satAdd(int64_t a, int64_t b);
int64_t satSub(int64_t a, int64_t b);
int64_t satMul(int64_t a, int64_t b);

// Digits grouped by three from the right with ".", a leading "-" kept: 1234567 → "1.234.567".
std::string fmtMoneyVN(int64_t n);
// The same text, under the name the audit and ticket texts use.
inline std::string moneyVN(int64_t n) { return fmtMoneyVN(n); }

// A quantity in its shortest exact plain decimal form: 2, 0.5, 1.25 (never "-0" or exponents).
std::string qtyText(double q);

// The tender ids a payment may use and their printed names.
const std::map<std::string, std::string>& payMethods();

}  // namespace brovi
