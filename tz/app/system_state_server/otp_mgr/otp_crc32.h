// CRC-32 of ISO-HDLC, Ethernet and zlib (reflected polynomial 0xEDB88320).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define OTP_CRC32_INIT 0xFFFFFFFFu

// Runs the CRC register over len bytes from crc; no final inversion.
uint32_t otp_crc32_update(uint32_t crc, const uint8_t *data, size_t len);
// The standard CRC-32: initial value all ones, final inversion.
uint32_t otp_crc32(const uint8_t *data, size_t len);
