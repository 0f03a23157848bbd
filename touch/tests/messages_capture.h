// Test helpers: what reached standard output, and what a stream's file holds.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Everything the stream's file holds, written so far (the stream is flushed first).
inline std::string file_text(FILE *stream)
{
    fflush(stream);
    struct stat st;
    if (fstat(fileno(stream), &st) != 0)
        return {};
    std::string text(static_cast<size_t>(st.st_size), '\0');
    ssize_t got = pread(fileno(stream), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// Sends standard output to a temporary file for the capture's lifetime.
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        fclose(file_);
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    std::string text()
    {
        fflush(stdout);
        return file_text(file_);
    }

private:
    int saved_;
    FILE *file_;
};
