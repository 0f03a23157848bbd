// Test helpers: what reached standard output, and what a stream's file holds.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Everything the stream's file holds, written so far (the stream is flushed first).
inline std::string file_text(FILE *stream) {
    fflush(stream);
    struct stat st;
    if (fstat(fileno(stream), &st) != 0)
        return {};
    std::string text(static_cast<size_t>(st.st_size), '\0');
    ssize_t got = pread(fileno(stream), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// Sends standard output to a temporary file for the capture's lifetime (or until finish()),
// captured at the descriptor so printf and puts are seen.
class StdoutCapture {
public:
    StdoutCapture() {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written so far.
    std::string text() {
        if (file_) {
            fflush(stdout);
            text_ = file_text(file_);
        }
        return text_;
    }

    // Ends the capture (once) and returns everything written.
    std::string finish() {
        if (file_) {
            text();
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            fclose(file_);
            file_ = nullptr;
        }
        return text_;
    }

private:
    int saved_ = -1;
    FILE *file_ = nullptr;
    std::string text_;
};
