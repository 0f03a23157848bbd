// Growable byte buffers of the protocol core.
#include <stdlib.h>
#include <string.h>

#include "messages.h"
#include "zvk_core.h"

namespace {

// Leaves the mutex and hold alone, so it can run while the buffer is locked. Calling it twice does
// no harm, as freeing null does nothing.
void buf_clear(orva_zvk_buffer *b) {
    free(b->buf);
    b->buf = nullptr;
    b->buf_size = 0;
    b->data_length = 0;
}

// size zeroed bytes, or null after the allocation messages.
uint8_t *buf_zeroed_block(uint32_t size) {
    // Read as a signed number, so 0 and sizes from 0x80000000 up are refused.
    if (static_cast<int32_t>(size) <= 0) {
        log_error("error: Invalid parameter\n");
        log_error("error: Fail to allocate memory (size = %d)\n", static_cast<int32_t>(size));
        return nullptr;
    }
    auto *block = static_cast<uint8_t *>(calloc(size, 1));
    if (!block)
        log_error("error: Fail to allocate memory (size = %d)\n", static_cast<int32_t>(size));
    return block;
}

}  // namespace

// Frees nothing, so it is meant for a buffer that owns no block yet.
void orva_zvk_buf_init(orva_zvk_buffer *b) {
    b->buf = nullptr;
    b->buf_size = 0;
    b->data_length = 0;
    b->hold = 0;
    pthread_mutex_init(&b->mutex, nullptr);
}

// Old content is lost either way. Blocks only grow, and a failure leaves the buffer empty. Size 0
// succeeds without a block.
int orva_zvk_buf_alloc(orva_zvk_buffer *b, uint32_t size) {
    if (b->buf_size < size) {
        uint8_t *block = buf_zeroed_block(size);
        if (!block) {
            buf_clear(b);
            return -1;
        }
        free(b->buf);
        b->buf = block;
        b->buf_size = size;
    }
    if (b->buf)
        memset(b->buf, 0, b->buf_size);
    b->data_length = 0;
    return 0;
}

// Keeps the content and data_length when it grows, but a failure drops both. A buffer without a
// block cannot grow here and needs orva_zvk_buf_alloc first.
int orva_zvk_buf_realloc(orva_zvk_buffer *b, uint32_t size) {
    if (b->buf_size >= size)
        return 0;
    uint8_t *block = buf_zeroed_block(size);
    if (!block) {
        buf_clear(b);
        return -1;
    }
    if (!b->buf) {
        // Nothing to keep: the new block must not leak.
        log_error("error: Fail to copy data\n");
        free(block);
        buf_clear(b);
        return -1;
    }
    // Copies the whole old capacity, not just data_length; the bytes beyond it are already zero.
    memcpy(block, b->buf, b->buf_size);
    free(b->buf);
    b->buf = block;
    b->buf_size = size;
    return 0;
}

void orva_zvk_buf_lock(orva_zvk_buffer *b) {
    if (b->hold != 0) {
        log_error("error: Buffer access out-of balance, %d\n", b->hold);
        return;
    }
    pthread_mutex_lock(&b->mutex);
    b->hold = 1;
}

void orva_zvk_buf_unlock(orva_zvk_buffer *b) {
    if (b->hold != 1) {
        log_error("error: Buffer access out-of balance, %d\n", b->hold);
        return;
    }
    // Cleared before the mutex is released, so it cannot overwrite the 1 set by the next owner.
    b->hold = 0;
    pthread_mutex_unlock(&b->mutex);
}

void orva_zvk_buf_release(orva_zvk_buffer *b) {
    if (b->hold != 0) {
        log_error("error: Buffer access hold, %d\n", b->hold);
        // Destroying a locked mutex is undefined: let go of the hold first.
        orva_zvk_buf_unlock(b);
    }
    pthread_mutex_destroy(&b->mutex);
    buf_clear(b);
    b->hold = 0;
}

int orva_zvk_buf_copy(orva_zvk_buffer *dst, orva_zvk_buffer *src) {
    if (dst->buf_size < src->data_length) {
        // The spare byte stays zero behind the data: 50 bytes get a block of 51.
        uint32_t size = src->data_length + 1;
        if (orva_zvk_buf_alloc(dst, size) != 0) {
            log_error("error: Fail to reallocate the given buffer, size: %d\n", static_cast<int32_t>(size));
            return -1;
        }
    }
    if (!dst->buf || !src->buf) {
        log_error("error: Fail to copy data to caller, size: %d\n", static_cast<int32_t>(src->data_length));
        return -1;
    }
    // Also catches the wrap of the size above: a length of 0xFFFFFFFF plus 1 asks for 0 bytes,
    // which succeeds without growing dst.
    if (src->data_length > dst->buf_size || src->data_length > src->buf_size) {
        log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", static_cast<int32_t>(src->buf_size),
                  static_cast<int32_t>(dst->buf_size), static_cast<int32_t>(src->data_length));
        log_error("error: Fail to copy data to caller, size: %d\n", static_cast<int32_t>(src->data_length));
        return -1;
    }
    memcpy(dst->buf, src->buf, src->data_length);
    dst->data_length = src->data_length;
    return 0;
}
