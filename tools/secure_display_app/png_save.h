// Saving a picture as a PNG so that the file named is always whole: the old file until the new
// one is complete and on disk, then the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes width x height pixels of 4 bytes (R, G, B and one ignored) as an 8-bit RGB PNG into a
// temporary file beside `path`, then renames it over `path`. The temporary file is removed on
// every failure and when the program is stopped meanwhile (SIGTERM, SIGINT, SIGHUP). A failure
// sets *error to the path and the reason.
bool save_png(const std::string &path, uint32_t width, uint32_t height, const std::vector<uint8_t> &pixels,
              std::string *error);
