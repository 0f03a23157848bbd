// What each panel's operations must put on the link, transcribed from the panels' command
// tables: every packet of the code-driven panels; the row count, masks, delays and listed rows
// of the table-driven ones (a row whose bytes are ours to choose is only counted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace panel_expected {

constexpr uint32_t kEveryRev = 0xFFFFFFFF;

struct Row {
    uint8_t type = 0;            // 0: an unlisted row, counted but not compared
    std::vector<uint8_t> bytes;  // command byte first
    uint32_t delay_ms = 0;
    uint32_t rev_mask = kEveryRev;
};
using Rows = std::vector<Row>;

// n unlisted rows for the revisions of rev_mask.
Rows unlisted(std::size_t n, uint32_t rev_mask = kEveryRev);
Rows concat(std::initializer_list<Rows> parts);
// The rows a panel of this revision mask receives, in order.
Rows for_mask(const Rows &rows, uint32_t mask);

// The picture parameter sets by the panels' picture size.
std::vector<uint8_t> pps_kl4ha2_1080x2340();
std::vector<uint8_t> pps_kl4ha2_1440x3040();
std::vector<uint8_t> pps_1440x3120();
std::vector<uint8_t> pps_1080x2400();
std::vector<uint8_t> pps_rm5120();  // 89 bytes
std::vector<uint8_t> pps_tq3310();  // 89 bytes

struct Operations {
    Rows init;
    Rows enable;
    Rows disable;
};

Operations kl4ha2_1080x2340();
Operations kl4ha2_1440x3040();
Operations vt2940();
Operations kl4ha3();
Operations kl4ha4();
Operations kl4fa3();
Operations kl4fa3_zb7();
Operations kl4fa3_qv5();
Operations kl4fa3_jx5();
Operations kl4fa5();
Operations klfe01();
Operations rm5120();
Operations tq3310();

}  // namespace panel_expected
