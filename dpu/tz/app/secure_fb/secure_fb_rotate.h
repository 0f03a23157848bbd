// The quarter turn that display 1's frames take before they are shown.
#pragma once

#include <stdint.h>

// Turns the w x h image of 32-bit pixels at src by 90 degrees clockwise into dst, an image h
// pixels wide and w lines high (packed): pixel (x, y) lands at line x, column h - 1 - y. The two
// buffers do not overlap.
void secure_fb_rotate_90(const uint32_t *src, uint32_t *dst, uint32_t w, uint32_t h);
