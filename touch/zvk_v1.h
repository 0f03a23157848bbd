// Framing version 1: marker-framed messages, chunked command writes and continued reads.
// The probe, write_message and read_message operations are declared with the core.
#pragma once

#include "zvk_core.h"

constexpr uint8_t ORVA_ZVK1_MARKER = 0xA5;
constexpr uint8_t ORVA_ZVK1_END_MARKER = 0x5A;
constexpr uint8_t ORVA_ZVK1_STATUS_CONTINUED = 0x03;

int orva_zvk_v1_parse_idinfo(struct zvk_dev *dev, const uint8_t *data, uint32_t size, uint32_t length);
int orva_zvk_v1_continued_read(struct zvk_dev *dev, uint32_t remaining);
int orva_zvk_v1_read(struct zvk_dev *dev, uint32_t length, uint8_t *buf, uint32_t buf_size);
int orva_zvk_v1_write(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length);
