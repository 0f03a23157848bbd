#pragma once
// Table cases print as their name in test listings, not as raw bytes.

#include <ostream>

namespace uci_test {

template <class Case>
requires requires(const Case &c) { c.name; }
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

}  // namespace uci_test
