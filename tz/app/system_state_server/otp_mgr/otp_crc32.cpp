/*
 * Computes CRC-32 bit by bit, without a table; passing the returned register back in chains
 * several buffers.
 */
#include "otp_crc32.h"

uint32_t otp_crc32_update(uint32_t crc, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

uint32_t otp_crc32(const uint8_t *data, size_t len) { return ~otp_crc32_update(OTP_CRC32_INIT, data, len); }
