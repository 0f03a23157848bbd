// A scratch directory for files of one test, removed with everything in it.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp puts the chosen name in place of the X characters. If
        // it fails, path_ stays empty.
        char pattern[] = "/tmp/touch_tester_XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    // The files go first, since rmdir removes only an empty directory.
    ~TempDir() {
        for (const std::string &name : files())
            unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }

    const std::string &path() const { return path_; }

    std::string write(const std::string &name, const std::string &text) const {
        const std::string file = path_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before its path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Names come without the directory and in the order readdir gives them, which isn't sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(d);
        }
        return names;
    }

    static std::string read(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};
