/*
 * Turns lines of "key = value" text into a Profile. Parser starts from healthy_profile, so a key
 * that is left out keeps its default, and then hands each line to assign, which checks and stores
 * one value. Once all lines are in, finish compares the baseline with the final rows and cols, so
 * these keys may come in any order. The first error stops the parse and is returned with its
 * source and line number in place of a profile.
 */
#include "zvk_sim/profile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zvk_sim {
namespace {

// Matches the 16-byte text fields of the identify and application records; longer text would be
// cut there.
constexpr size_t kTextFieldMax = 16;
// The production test answers with one message: its payload length is 16 bits wide and version 1
// refuses 0xFFFF, so the frame may take at most 65534 bytes.
constexpr uint32_t kMaxFrameBytes = 0xFFFE;

// Returns a view into s, not a copy. The set includes '\r', so files with CRLF line ends parse the
// same.
std::string_view trim(std::string_view s) {
    const char *ws = " \t\r\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Decimal, or hexadecimal after "0x"; the whole text must be the number.
std::optional<uint32_t> parse_uint(std::string_view s, uint32_t max) {
    int base = 10;
    // A bare "0x" is too short for this branch and fails below as decimal, because parsing stops
    // at the 'x'. A leading zero alone doesn't mean octal: "010" is ten.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty())
        return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // Three ways to fail: no digits or a value beyond 32 bits (ec), text left over after the
    // number, as in "12ab", and a value above max. Signs are refused too, since from_chars takes
    // none for an unsigned type.
    if (ec != std::errc() || end != s.data() + s.size() || v > max)
        return std::nullopt;
    return v;
}

// Good for one run only, since the line count, the error and the baseline state aren't reset. It
// keeps a view of the source name, so that text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view source) : source_(source) {}

    ProfileResult run(std::string_view text) {
        profile_ = healthy_profile();
        profile_.sensor.baseline.clear();
        size_t pos = 0;
        // With <=, text that ends in a newline gets one more, empty line, which does nothing. The
        // loop still ends because pos then becomes size + 1.
        while (pos <= text.size() && error_.empty()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos)
                nl = text.size();
            ++line_;
            line(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        if (error_.empty())
            finish();
        if (!error_.empty())
            return {std::nullopt, error_};
        return {profile_, {}};
    }

private:
    // Keeps only the first error. finish passes a line in at, because by then line_ stands at the
    // end of the text and not at the entry at fault.
    void fail(const std::string &what, unsigned at = 0) {
        if (error_.empty())
            error_ = std::string(source_) + ":" + std::to_string(at ? at : line_) + ": " + what;
    }

    void line(std::string_view raw) {
        // A '#' starts a comment wherever it stands, so no value can contain one. Without a '#',
        // find gives npos and substr keeps the whole line.
        std::string_view l = trim(raw.substr(0, raw.find('#')));
        if (l.empty())
            return;
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) {
            // Only a baseline list may continue on lines without '='. Blank and comment lines
            // return earlier and so don't end the list.
            if (in_baseline_)
                baseline_values(l);
            else
                fail("expected 'key = value'");
            return;
        }
        // Any new key ends the list, so a bare line after it is an error and not more baseline
        // values.
        in_baseline_ = false;
        std::string_view key = trim(l.substr(0, eq));
        std::string_view value = trim(l.substr(eq + 1));
        if (value.find('=') != std::string_view::npos) {
            fail("more than one '=' on the line");
            return;
        }
        assign(key, value);
    }

    // A key that appears twice is no error; the later value replaces the earlier one.
    void assign(std::string_view key, std::string_view value) {
        if (key == "framing") {
            auto v = parse_uint(value, 2);
            if (v && *v != 0)
                profile_.framing = static_cast<int>(*v);
            else
                fail("framing must be 1 or 2, not '" + std::string(value) + "'");
        } else if (key == "mode") {
            if (auto v = number(key, value, 0xFF))
                profile_.mode = static_cast<uint8_t>(*v);
        } else if (key == "part_number") {
            text_field(key, value, profile_.part_number);
        } else if (key == "config_id") {
            text_field(key, value, profile_.config_id);
        } else if (key == "build_id") {
            if (auto v = number(key, value, 0xFFFFFFFFu))
                profile_.build_id = *v;
        } else if (key == "app_status") {
            if (auto v = number(key, value, 0xFFFF))
                profile_.app_status = static_cast<uint16_t>(*v);
        } else if (key == "rows") {
            if (auto v = dimension(key, value))
                profile_.sensor.rows = *v;
            // Remembers the later of the rows and cols lines, for the error that finish reports
            // when their product is too large.
            dims_line_ = line_;
        } else if (key == "cols") {
            if (auto v = dimension(key, value))
                profile_.sensor.cols = *v;
            dims_line_ = line_;
        } else if (key == "max_write_size") {
            if (auto v = number(key, value, 0xFFFF))
                profile_.max_write_size = static_cast<uint16_t>(*v);
        } else if (key == "max_read_size") {
            if (auto v = number(key, value, 0xFFFF))
                profile_.max_read_size = static_cast<uint16_t>(*v);
        } else if (key == "unanswered") {
            if (auto v = number(key, value, 0xFF))
                profile_.unanswered = static_cast<uint8_t>(*v);
        } else if (key == "baseline") {
            // A second baseline key starts over and doesn't append to the first list.
            profile_.sensor.baseline.clear();
            // Lines count from 1, so 0 is left to mean that the text gave no baseline.
            baseline_line_ = line_;
            in_baseline_ = true;
            baseline_values(value);
        } else {
            fail("unknown key '" + std::string(key) + "'");
        }
    }

    // On failure this records the error itself, so callers just leave their field alone when they
    // get nullopt.
    std::optional<uint32_t> number(std::string_view key, std::string_view value, uint32_t max) {
        auto v = parse_uint(value, max);
        if (!v)
            fail("'" + std::string(key) + "' needs a whole number from 0 to " + std::to_string(max) + ", not '" +
                 std::string(value) + "'");
        return v;
    }

    std::optional<uint16_t> dimension(std::string_view key, std::string_view value) {
        auto v = parse_uint(value, 255);
        if (!v || *v == 0) {
            fail("'" + std::string(key) + "' needs a whole number from 1 to 255, not '" + std::string(value) + "'");
            return std::nullopt;
        }
        return static_cast<uint16_t>(*v);
    }

    void text_field(std::string_view key, std::string_view value, std::string &out) {
        if (value.size() > kTextFieldMax) {
            fail("'" + std::string(key) + "' takes at most 16 characters");
            return;
        }
        for (char ch : value) {
            // The casts keep bytes from 0x80 up from turning negative where char is signed. An
            // empty value passes and gives an empty text.
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) {
                fail("'" + std::string(key) + "' takes printable characters only");
                return;
            }
        }
        out = std::string(value);
    }

    // Appends the values of one line. Commas and blanks separate them and a run of separators
    // counts as one, so "1700, , 1650" gives two values. Unlike the other numbers these are
    // decimal only: "0x10" is refused because parsing stops at the 'x'.
    void baseline_values(std::string_view l) {
        size_t pos = 0;
        while (pos < l.size()) {
            size_t b = l.find_first_not_of(", \t\r\v\f", pos);
            if (b == std::string_view::npos)
                break;
            size_t e = l.find_first_of(", \t\r\v\f", b);
            if (e == std::string_view::npos)
                e = l.size();
            std::string_view tok = l.substr(b, e - b);
            uint32_t v = 0;
            auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
            if (ec != std::errc() || end != tok.data() + tok.size() || v > 0xFFFF) {
                fail("baseline value '" + std::string(tok) + "' is not a whole number from 0 to 65535");
                return;
            }
            // Keeps an overlong list from growing without end; the exact count is checked in
            // finish.
            if (profile_.sensor.baseline.size() > kMaxFrameBytes / 2) {
                fail("baseline holds too many values");
                return;
            }
            profile_.sensor.baseline.push_back(static_cast<uint16_t>(v));
            pos = e;
        }
    }

    void finish() {
        Sensor &s = profile_.sensor;
        const uint32_t cells = uint32_t{s.rows} * s.cols;
        // Each cell takes two bytes: 128 x 255 needs 65280 and fits, 129 x 255 needs 65790 and
        // doesn't. The product can't overflow, as both sides are at most 255.
        if (cells * 2 > kMaxFrameBytes) {
            fail("rows x cols = " + std::to_string(cells) + " is more than one frame can carry", dims_line_);
            return;
        }
        // Without a baseline in the text, one is generated for the final dimensions, so changing
        // rows alone gives a valid profile. A baseline that is given must fill the frame exactly.
        if (baseline_line_ == 0) {
            s.baseline = smooth_baseline(s.rows, s.cols);
        } else if (s.baseline.size() != cells) {
            fail("baseline holds " + std::to_string(s.baseline.size()) + " values, rows x cols is " +
                     std::to_string(cells),
                 baseline_line_);
        }
    }

    std::string_view source_;
    Profile profile_;
    std::string error_;
    unsigned line_ = 0;
    unsigned baseline_line_ = 0;
    unsigned dims_line_ = 0;
    bool in_baseline_ = false;
};

}  // namespace

// Empty text is valid and gives the healthy defaults.
ProfileResult parse_profile(std::string_view text, std::string_view source) { return Parser(source).run(text); }

ProfileResult load_profile_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // errno is read right after the failed open, before another call can change it.
    if (!in)
        return {std::nullopt, path + ": cannot be read: " + std::strerror(errno)};
    std::ostringstream text;
    text << in.rdbuf();
    return parse_profile(text.str(), path);
}

}  // namespace zvk_sim
