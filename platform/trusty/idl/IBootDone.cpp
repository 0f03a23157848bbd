/*
 * Binds the boot-done interface to the shared request loop: service.h supplies the channel
 * callbacks, while find_method gives the record sizes of the one command and invoke runs it on the
 * channel's instance.
 */
#include <tidl/IBootDone.h>

namespace {

bool find_method(uint32_t cmd, uint32_t *arg_size, uint32_t *result_size) {
    if (cmd != IBOOTDONE_ON_BOOT_DONE)
        return false;
    *arg_size = 1;
    *result_size = 0;
    return true;
}

int32_t invoke(void *instance, uint32_t cmd, const uint8_t *args, uint8_t *result) {
    (void)cmd;
    (void)args;
    (void)result;
    // find_method has already turned away other commands, so cmd needs no check.
    return static_cast<IBootDone *>(instance)->on_boot_done();
}

int on_message(const struct tipc_port *port, handle_t chan, void *ctx) {
    return tidl::on_message<IBootDone>(port, chan, ctx, find_method, invoke);
}

}  // namespace

const struct tipc_srv_ops IBootDone_srv_ops = {
    tidl::on_connect<IBootDone>,
    on_message,
    nullptr,
    tidl::on_channel_cleanup<IBootDone>,
};
