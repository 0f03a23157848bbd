// One connection per flag request to the kernel's configuration-flag service.
#include "cdt_service.h"

#include <stddef.h>

#include "kernel_service_reply.h"
#include "trusty_ipc.h"
#include "uapi/err.h"

#define TLOG_TAG "lib_cdt"
#include "trusty_log.h"

namespace {

// The two request parts are sent back to back as one message of 8 + 4 = 12 bytes, so a new field
// or any padding in either struct changes what goes to the service and stops the build here.
static_assert(sizeof(cdt_service_req) + sizeof(cdt_get_flag_req) == 12);
// The reserved word fills bytes 4 to 7, which puts the 64-bit value at offset 8 without hidden
// padding: 4 + 4 + 8 = 16.
static_assert(sizeof(cdt_get_flag_resp) == 16);

// Sends the request and reads the reply header and payload; the payload length is returned in
// *payload_len. Every failure here is a transport failure.
int cdt_service_send_req(handle_t chan, cdt_service_req *hdr, cdt_get_flag_req *req, cdt_service_resp *resp_hdr,
                         cdt_get_flag_resp *resp, size_t *payload_len) {
    iovec tx_iov[2] = {{hdr, sizeof(*hdr)}, {req, sizeof(*req)}};
    ipc_msg tx = {2, tx_iov, 0, nullptr};
    ssize_t rc = send_msg(chan, &tx);
    if (rc < 0) {
        return static_cast<int>(rc);
    }
    // send_msg gives a byte count on success, so anything other than the full 12 bytes counts as
    // an I/O error.
    if (static_cast<size_t>(rc) != sizeof(*hdr) + sizeof(*req)) {
        return ERR_IO;
    }

    ipc_msg_info info{};
    // Accepts 8 to 24 bytes. A bare header passes, so that a status can come back without a
    // payload; the caller checks the payload size afterwards.
    int wrc = kernel_service_await_reply(chan, sizeof(*resp_hdr), sizeof(*resp_hdr) + sizeof(*resp), &info);
    if (wrc != NO_ERROR) {
        return wrc;
    }
    iovec rx_iov[2] = {{resp_hdr, sizeof(*resp_hdr)}, {resp, sizeof(*resp)}};
    rc = kernel_service_read_reply(chan, &info, rx_iov, 2);
    if (rc < 0) {
        return static_cast<int>(rc);
    }
    size_t got = static_cast<size_t>(rc);
    if (got < sizeof(*resp_hdr)) {
        TLOG("%s: short read (%zu)\n", __func__, got);
        return ERR_IO;
    }
    // The reply must repeat the command with the response bit set: for CDT_CMD_GET_FLAG that is 2
    // | 1 = 3.
    if (resp_hdr->cmd != (hdr->cmd | CDT_CMD_RESP_BIT)) {
        TLOG("%s: invalid response id (0x%x) for cmd (0x%x)\n", __func__, resp_hdr->cmd, hdr->cmd);
        return ERR_NOT_VALID;
    }
    *payload_len = got - sizeof(*resp_hdr);
    return NO_ERROR;
}

}  // namespace

int cdt_service_get_flag(uint32_t flag, uint64_t *value) {
    handle_t chan = connect(CDT_SERVICE_PORT, IPC_CONNECT_WAIT_FOR_PORT);
    // Every negative result is a failed connect, not only ERR_GENERIC.
    if (chan < 0) {
        TLOG("%s: failed to connect\n", "cdt_service_send_req");
        TLOG("%s: request failed (%d)\n", __func__, ERR_IO);
        return ERR_IO;
    }

    cdt_service_req hdr = {CDT_CMD_GET_FLAG, 0};
    cdt_get_flag_req req = {flag};
    cdt_service_resp resp_hdr = {0, 0};
    cdt_get_flag_resp resp = {0, 0, 0};
    size_t payload_len = 0;
    int rc = cdt_service_send_req(chan, &hdr, &req, &resp_hdr, &resp, &payload_len);
    // The channel serves this one request, so it is closed on the failure path here and again on
    // the success path below, before the reply is judged.
    if (rc != NO_ERROR) {
        close(chan);
        TLOG("%s: failed read_msg (%d)\n", "cdt_service_send_req", rc);
        TLOG("%s: request failed (%d)\n", __func__, rc);
        return rc;
    }
    close(chan);

    // Status comes before the size check, because a reply of only a header leaves payload_len at 0
    // and would otherwise hide the service's own code behind ERR_IO.
    if (resp_hdr.status != 0) {
        TLOG("%s: request failed (%d)\n", __func__, resp_hdr.status);
        return resp_hdr.status;
    }
    // A shorter payload would leave part of resp at its initial zeros, so only the full 16 bytes
    // are accepted.
    if (payload_len != sizeof(resp)) {
        TLOG("%s: bad response size (%zd)\n", __func__, static_cast<ssize_t>(payload_len));
        return ERR_IO;
    }
    if (resp.flag != flag) {
        TLOG("%s: bad response flag (%d)\n", __func__, static_cast<int>(resp.flag));
        return ERR_IO;
    }
    *value = resp.value;
    return NO_ERROR;
}
