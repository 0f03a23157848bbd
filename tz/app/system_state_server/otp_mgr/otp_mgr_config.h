// Product values of the target SoC that the fuse condition checklist compares against.
#pragma once

// CRC-32 register (no final inversion) over the eight registers at otp_sfr + 0x4000.
#define OTP_SOC_CHECK_CRC 0x1572D8BEu
// Expected state register otp_sfr + 0x100 of a part whose CM status has bit 3 set, and of one
// whose CM status has it clear.
#define OTP_SOC_STATE_CM_SET 0x00000010u
#define OTP_SOC_STATE_CM_CLEAR 0x00000000u
