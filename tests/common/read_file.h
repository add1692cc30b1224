#pragma once
// A whole file's bytes, for the tests' fixtures (host and Windows alike).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Empty when the file cannot be opened.
inline std::vector<uint8_t> readWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}
