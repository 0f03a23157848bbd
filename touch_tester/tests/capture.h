// Standard output of the code under test, captured at the descriptor so printf and puts are seen.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>

class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        file_ = tmpfile();
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() { finish(); }

    // Ends the capture (once) and returns everything written.
    std::string finish()
    {
        if (file_) {
            fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            rewind(file_);
            char chunk[4096];
            size_t n;
            while ((n = fread(chunk, 1, sizeof chunk, file_)) > 0)
                text_.append(chunk, n);
            fclose(file_);
            file_ = nullptr;
        }
        return text_;
    }

private:
    FILE *file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};
