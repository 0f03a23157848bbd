#include "display_hw/manifest.h"

namespace display_hw {

std::vector<trusty_sim::IoRegion> secure_display_manifest() {
    return {
        {0x14, 0x1C0B0000, 0x6000},   // DMA channels
        {0x1E, 0x1C0D0000, 0x6000},   // DPP channels
        {0x28, 0x1C240000, 0x6000},   // DECON blocks and the common word
        {0x29, 0x1C250000, 0x6000},   // DECON windows
        {0x2A, 0x1C260000, 0x10000},  // DSC encoders and data-path selectors
        {0x2B, 0x1C270000, 0x6000},   // window control of DECON 0
        {0x2C, 0x1C340000, 0x6000},   // window control of the other DECONs
        {0x32, 0x1C2C0000, 0x300},    // DSIM 0
        {0x33, 0x1C2D0000, 0x300},    // DSIM 1
        {0x34, 0x1C221000, 0x10},     // display system registers
        {0x35, 0x1C2E0100, 0x700},    // D-PHY 0
        {0x36, 0x1C2E0900, 0x700},    // D-PHY 1
        {0x37, 0x1C2E0000, 0x100},    // shared D-PHY registers
        {0x38, 0x18063EB8, 0x10},     // link control word
        {0x3B, 0x180D0000, 0x1000},   // GPIO: panel reset line of some panels
        {0x3C, 0x10840000, 0x4000},   // GPIO: TE pin function
        {0x3D, 0x10C40000, 0x4000},   // GPIO: panel reset line of the others
        {0x3E, 0x11840000, 0x4000},   // GPIO
    };
}

}  // namespace display_hw
