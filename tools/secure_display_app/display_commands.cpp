// The commands of the host program's peers. Each prints one line: its name and display (or
// link), ": ", the outcome.
#include <cinttypes>
#include <cstdio>
#include <string>

#include <secure_fb_client/secure_fb_client.h>

#include "display_device.h"
#include "hardware_errors.h"
#include "png_read.h"
#include "test_pattern.h"

namespace {

namespace sfc = secure_fb_client;
using Args = std::vector<std::string>;
using Session = tz_runner::Session;

// The display (or link) argument: 0 or 1.
bool parse_index(const Args &args, uint32_t *index) {
    // The range is checked at 64 bits before the value is narrowed: 4294967296 would become 0 as a
    // uint32_t and pass for display 0. On false *index is left as it was, and the callers print
    // their usage line instead of using it.
    uint64_t n = 0;
    if (args.empty() || !tz_runner::parse_number(args[0], &n) || n > 1)
        return false;
    *index = static_cast<uint32_t>(n);
    return true;
}

// Takes the buffer away from a port while its channel stays open. The unmapping still needs
// p.fb.size, so p.fb is cleared last; without a mapping that step is skipped. buffer_id is not
// reset here, so show goes on sending the id of the last buffer received.
void drop_buffer(DisplayDevice &d, DisplayDevice::Port &p) {
    if (p.pixels != nullptr)
        d.client.run([&] { return trusty::munmap(p.pixels, p.fb.size); });
    d.client.close(p.mem);
    p.pixels = nullptr;
    p.mem = INVALID_IPC_HANDLE;
    p.fb = {};
}

// Prints the command's line; ok tells whether the command did what it asked.
bool say(Session &s, const std::string &line, bool ok = true) {
    s.out() << line << "\n";
    // Passing ok through lets a handler print its line and finish in one return. A false here
    // fails the command even when its line begins with "ok".
    return ok;
}

// How the client waits for the application's replies: within the runner's bound.
sfc::Wait bounded(Session &s) {
    // The session is captured by reference, so the returned function must not outlive it; the
    // handlers below each use it within a single request.
    return [&s](const trusty_sim::Peer &client, handle_t chan) { return s.answer(client, chan); };
}

// The client gives up on an application that does not answer: it closes the channel, so that a
// late answer cannot stand in for the next request's.
bool no_answer(Session &s, DisplayDevice &d, DisplayDevice::Port &p, const std::string &name) {
    // The buffer is dropped while the port still records its mapping and handle. The assignment at
    // the end then forgets the channel and buffer_id too, which leaves the port ready for a new
    // open.
    drop_buffer(d, p);
    d.client.close(p.chan);
    p = DisplayDevice::Port{};
    return say(s, name + "no answer", false);
}

// Whether the application serves a new channel: it has taken the connection and its init has
// returned. An unknown command, which the server answers without touching the client's state,
// tells (rc ERR_TIMED_OUT when nothing came, ERR_CHANNEL_CLOSED for a refusal).
int32_t served(Session &s, const DisplayDevice &d, handle_t chan) {
    const uint8_t unknown[4] = {0, 0, 0, 0};
    const int32_t sent = d.client.send(chan, unknown);
    // A failed send becomes the reply's rc at once, since there is no answer to wait for.
    // Otherwise only rc counts: an answer that reports an error in its payload still proves that
    // the channel is served.
    trusty_sim::Reply r = sent < 0 ? trusty_sim::Reply{sent, {}, {}} : s.answer(d.client, chan);
    for (handle_t h : r.handles)
        d.client.close(h);
    return r.rc;
}

// Keeps the first descriptor's buffer mapped, if the reply describes one that fits its memory.
bool take_buffer(DisplayDevice &d, DisplayDevice::Port &p, sfc::Buffers &b) {
    bool ok = false;
    // The index comes out of the reply, so it is checked against the number of handles received
    // before it is used.
    if (!b.fbs.empty() && b.fbs[0].handle_index < b.handles.size()) {
        const secure_fb_desc &fb = b.fbs[0];
        // The product is taken at 64 bits: a stride and a height of 65536 each would give 0 at 32
        // bits and pass the size test. For 1080 x 2340 pixels without padding a row is 4320 bytes
        // and the image 10108800.
        const uint64_t image = uint64_t{fb.line_stride} * fb.height;
        // The offset is compared with the size before it is subtracted, so the unsigned difference
        // cannot wrap. A stride above width * 4 is accepted as padding; a smaller one would make
        // the rows overlap.
        ok = fb.width != 0 && fb.height != 0 && fb.line_stride >= uint64_t{fb.width} * 4 && fb.offset <= fb.size &&
             image <= fb.size - fb.offset;
        if (ok) {
            // The port takes over the handle before the mapping is tried, and its slot is blanked
            // so that the loop at the end does not close it as well. If mmap fails, the handle
            // stays in p.mem until drop_buffer closes it.
            p.mem = b.handles[fb.handle_index];
            b.handles[fb.handle_index] = INVALID_IPC_HANDLE;
            void *va =
                d.client.run([&] { return trusty::mmap(nullptr, fb.size, PROT_READ | PROT_WRITE, 0, p.mem, 0); });
            ok = va != MAP_FAILED;
            // After a failed mapping pixels is null, which makes fill report that there is no
            // buffer, although the descriptor and its id are recorded.
            p.pixels = ok ? static_cast<uint8_t *>(va) : nullptr;
            p.fb = fb;
            p.buffer_id = fb.buffer_id;
        }
    }
    // This closes what the port did not keep: the handles of any further buffers, or all of them
    // when the first descriptor was rejected.
    for (handle_t h : b.handles)
        d.client.close(h);
    return ok;
}

// The picture for the display's buffer: a PNG of exactly its size, or the test picture, turned
// back on display 1 so that it stands upright once the application turns the frame.
bool picture(uint32_t display, const secure_fb_desc &fb, const std::string &source, std::vector<uint8_t> *pixels,
             std::string *why) {
    // For display 1 the pattern is drawn with its sides swapped and then turned into the buffer's
    // shape: a 1080 x 2340 buffer starts from a 2340 x 1080 pattern. A PNG is not turned for
    // either display.
    if (source == "pattern") {
        *pixels = display == 1 ? turned_back(test_pattern(fb.height, fb.width), fb.width, fb.height)
                               : test_pattern(fb.width, fb.height);
        return true;
    }
    PngFile png;
    if (!png.open(source, why))
        return false;
    // At this point only the header has been read, so a picture of the wrong size is turned down
    // before its pixels are decoded. The exact match also matters to fill, which reads fb.height
    // rows of fb.width * 4 bytes from the result.
    if (png.width() != fb.width || png.height() != fb.height) {
        *why = source + " is " + std::to_string(png.width()) + " x " + std::to_string(png.height()) + ", the buffer " +
               std::to_string(fb.width) + " x " + std::to_string(fb.height);
        return false;
    }
    return png.decode(pixels, why);
}

}  // namespace

// The framebuffer commands work together through the device's ports: open stores a channel,
// get_fbs uses it to obtain and map a buffer, fill draws into that mapping, show sends the
// buffer's id, and release empties the port. Wrong arguments end in s.error with the usage, while
// a request that fails still prints the command's own line.
std::vector<tz_runner::Command> DisplayRig::commands() {
    // The handlers hold the slot and not the device, so the list can be built before there is a
    // device, as main does. The weak_ptr inside it leaves ownership with the run.
    std::shared_ptr<std::weak_ptr<DisplayDevice>> slot = device;
    // Each command runs with the device of the run.
    auto with_device = [slot](auto body) {
        return [slot, body](Session &s, const Args &args) {
            // The lock keeps the device alive until the handler returns, and is null when no run
            // has a device.
            std::shared_ptr<DisplayDevice> d = slot->lock();
            return d ? body(s, *d, args) : s.error("no simulated device");
        };
    };
    std::vector<tz_runner::Command> c;
    c.push_back({"panel", "LINK ID                 attach the simulated panel of this 24-bit id to DSI link 0 or 1",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     uint32_t link = 0;
                     uint64_t id = 0;
                     // The count is tested first, so args[1] exists when it is parsed, and the id
                     // is bounded before the casts to 32 bits below.
                     if (args.size() != 2 || !parse_index(args, &link) || !tz_runner::parse_number(args[1], &id) ||
                         id > 0xFFFFFF)
                         return s.error("usage: panel LINK ID (link 0 or 1, a 24-bit id)");
                     const std::string name = "panel " + std::to_string(link) + ": ";
                     if (d.hw.attach_panel(link, static_cast<uint32_t>(id)) == nullptr)
                         return say(s, name + "error " + display_hw::panel_refusal(static_cast<uint32_t>(id)), false);
                     return say(s, name + "ok");
                 })});
    c.push_back({"nwd", "                          the normal-world display driver connects",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     if (!args.empty())
                         return s.error("usage: nwd");
                     const int rc = d.nwd.connect();
                     if (rc != 0)
                         return say(s, "nwd: error " + std::to_string(rc), false);
                     s.settle();
                     // A connect that returned 0 is not yet a connection the application has
                     // taken, so acceptance is asked for separately, after settling.
                     if (d.nwd.accepted())
                         return say(s, "nwd: ok");
                     // As a client gives up: the driver goes, so that no later accept brings it back.
                     d.nwd.disconnect();
                     s.settle();
                     return say(s, "nwd: no answer", false);
                 })});
    c.push_back({"open", "DISPLAY                  a permitted client connects to that display's framebuffer port",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     uint32_t n = 0;
                     if (args.size() != 1 || !parse_index(args, &n))
                         return s.error("usage: open DISPLAY (0 or 1)");
                     const std::string name = "open " + std::to_string(n) + ": ";
                     DisplayDevice::Port &p = d.ports[n];
                     // A second open would overwrite p.chan and lose the handle of the first
                     // channel.
                     if (p.chan != INVALID_IPC_HANDLE)
                         return say(s, name + "error already open", false);
                     // Counted before the connect: the application may start the bring-up at once.
                     const std::vector<ErrorSource> before = recorded_errors(d.hw);
                     const handle_t chan = d.client.connect(sfc::port_name(n), false);
                     if (chan < 0)
                         return say(s, name + "error " + std::to_string(chan), false);
                     p = DisplayDevice::Port{};
                     // The channel is stored before the application is probed because no_answer
                     // closes it through the port.
                     p.chan = chan;
                     const int32_t rc = served(s, d, chan);
                     if (rc == ERR_TIMED_OUT)
                         return no_answer(s, d, p, name);
                     // The port is emptied again, so that a later open is not turned away as
                     // already open.
                     if (rc < 0) {
                         d.client.close(chan);
                         p = DisplayDevice::Port{};
                         return say(s, name + (rc == ERR_CHANNEL_CLOSED ? "refused" : "error " + std::to_string(rc)),
                                    false);
                     }
                     // The bring-up ran during the open: what the hardware refused of it is its outcome too.
                     const std::string errors = errors_since(before, recorded_errors(d.hw));
                     // Hardware errors follow the "ok" in brackets and still make the command
                     // fail.
                     return say(s, name + "ok" + errors, errors.empty());
                 })});
    c.push_back({"get_fbs", "DISPLAY               the client asks for a framebuffer and maps it",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     uint32_t n = 0;
                     if (args.size() != 1 || !parse_index(args, &n))
                         return s.error("usage: get_fbs DISPLAY (0 or 1)");
                     const std::string name = "get_fbs " + std::to_string(n) + ": ";
                     DisplayDevice::Port &p = d.ports[n];
                     if (p.chan == INVALID_IPC_HANDLE)
                         return say(s, name + "error not open", false);
                     sfc::Buffers b = sfc::get_fbs(d.client, p.chan, bounded(s));
                     if (b.rc == ERR_TIMED_OUT)
                         return no_answer(s, d, p, name);
                     // A negative rc is a failed exchange; otherwise status is the answer, and
                     // only 0 is success. In both cases the reply's handles are closed and the
                     // port keeps the buffer it had.
                     if (b.rc < 0 || b.status != 0) {
                         for (handle_t h : b.handles)
                             d.client.close(h);
                         return say(s, name + "error " + std::to_string(b.rc < 0 ? b.rc : b.status), false);
                     }
                     // The old buffer goes only once a good reply has arrived, and before
                     // take_buffer overwrites the mapping and handle that are needed to free it.
                     drop_buffer(d, p);
                     if (!take_buffer(d, p, b))
                         return say(s, name + "error unusable buffer", false);
                     // Five 32-bit numbers of up to 10 digits and 40 characters of labels make 90
                     // at most, well within the array.
                     char line[160];
                     std::snprintf(line, sizeof line,
                                   "ok id=%" PRIu32 " width=%" PRIu32 " height=%" PRIu32 " line_stride=%" PRIu32
                                   " size=%" PRIu32,
                                   p.fb.buffer_id, p.fb.width, p.fb.height, p.fb.line_stride, p.fb.size);
                     return say(s, name + line);
                 })});
    c.push_back({"fill", "DISPLAY FILE.png|pattern draw a PNG of the buffer's size, or the test picture",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     uint32_t n = 0;
                     if (args.size() != 2 || !parse_index(args, &n))
                         return s.error("usage: fill DISPLAY FILE.png|pattern");
                     const std::string name = "fill " + std::to_string(n) + ": ";
                     DisplayDevice::Port &p = d.ports[n];
                     // A null mapping covers a port that is not open, one that has no buffer yet
                     // and one whose buffer could not be mapped.
                     if (p.pixels == nullptr)
                         return say(s, name + "error no buffer", false);
                     std::vector<uint8_t> pixels;
                     std::string why;
                     if (!picture(n, p.fb, args[1], &pixels, &why))
                         return say(s, name + "error " + why, false);
                     // The picture's rows are packed, while the buffer's are line_stride apart
                     // from its offset. With a width of 1080 and a stride of 4352, row 2 is read
                     // at byte 8640 and written at offset + 8704; the padding is not touched.
                     const size_t line = size_t{p.fb.width} * 4;
                     for (uint32_t y = 0; y < p.fb.height; ++y)
                         std::copy_n(&pixels[y * line], line, p.pixels + p.fb.offset + size_t{y} * p.fb.line_stride);
                     return say(s, name + "ok");
                 })});
    c.push_back({"show", "DISPLAY                  the client asks for its current buffer to be shown",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     uint32_t n = 0;
                     if (args.size() != 1 || !parse_index(args, &n))
                         return s.error("usage: show DISPLAY (0 or 1)");
                     const std::string name = "show " + std::to_string(n) + ": ";
                     DisplayDevice::Port &p = d.ports[n];
                     // Only an open channel is required here: before the first get_fbs the id sent
                     // is 0, and whether the buffer was filled is not checked.
                     if (p.chan == INVALID_IPC_HANDLE)
                         return say(s, name + "error not open", false);
                     const std::vector<ErrorSource> before = recorded_errors(d.hw);
                     const sfc::Reply r = sfc::display_fb(d.client, p.chan, p.buffer_id, bounded(s));
                     if (r.rc == ERR_TIMED_OUT)
                         return no_answer(s, d, p, name);
                     if (r.rc < 0)
                         return say(s, name + "error " + std::to_string(r.rc), false);
                     // A frame the hardware did not take is no frame shown, whatever the status.
                     const std::string errors = errors_since(before, recorded_errors(d.hw));
                     // The status is printed whatever it is, so "show 0: 0" is the line of a
                     // success.
                     return say(s, name + std::to_string(r.status) + errors, r.status == 0 && errors.empty());
                 })});
    c.push_back({"save", "LINK FILE.png            the frame the panel on that link shows, as a PNG",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     uint32_t link = 0;
                     if (args.size() != 2 || !parse_index(args, &link))
                         return s.error("usage: save LINK FILE.png");
                     const std::string name = "save " + std::to_string(link) + ": ";
                     const display_hw::FrameSink *frames = d.hw.frames(link);
                     // The frame is read from the panel's side of the hardware, by link, so no
                     // framebuffer port has to be open.
                     if (frames == nullptr)
                         return say(s, name + "error no panel", false);
                     std::string why;
                     if (!frames->save_png(args[1], &why))
                         return say(s, name + "error " + why, false);
                     return say(s, name + "ok " + args[1]);
                 })});
    c.push_back({"release", "DISPLAY               the client releases its framebuffer and goes",
                 with_device([](Session &s, DisplayDevice &d, const Args &args) {
                     uint32_t n = 0;
                     if (args.size() != 1 || !parse_index(args, &n))
                         return s.error("usage: release DISPLAY (0 or 1)");
                     const std::string name = "release " + std::to_string(n) + ": ";
                     DisplayDevice::Port &p = d.ports[n];
                     if (p.chan == INVALID_IPC_HANDLE)
                         return say(s, name + "error not open", false);
                     const sfc::Reply r = sfc::release(d.client, p.chan, bounded(s));
                     if (r.rc == ERR_TIMED_OUT)
                         return no_answer(s, d, p, name);
                     // Once an answer has come, even an error, the client leaves completely:
                     // buffer, channel and port state go before the result is reported, so the
                     // display can be opened afresh.
                     drop_buffer(d, p);
                     d.client.close(p.chan);
                     p = DisplayDevice::Port{};
                     s.settle();
                     if (r.rc < 0)
                         return say(s, name + "error " + std::to_string(r.rc), false);
                     return say(s, name + std::to_string(r.status), r.status == 0);
                 })});
    return c;
}
