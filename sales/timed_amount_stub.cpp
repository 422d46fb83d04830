// Placeholder charge of a timed line until time billing is built; it then replaces this file
// with the minute-by-minute charge of the line's rate.
#include "sales/money.h"

namespace brovi {

int64_t calcTimedAmount(const App&, const OrderLine& line, const Time&) { return line.price; }

}  // namespace brovi
