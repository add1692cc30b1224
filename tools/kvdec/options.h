// kvdec's command line.
#pragma once

#include <string>

enum class OutputFormat { rgb24, rgb32, rgb555, yuy2 };
enum class ArithmeticPath { automatic, reference, fast };

struct Options {
    std::string input;
    std::string outputDirectory; // -o DIR: one PNG per frame
    std::string outputPng;       // single-frame input: one PNG
    std::string y4mPath;         // --y4m FILE
    std::string aviPath;         // --avi FILE
    std::string library;         // --library: the codec's shared library
    OutputFormat format = OutputFormat::rgb24;
    ArithmeticPath path = ArithmeticPath::automatic;
    int yuy2Width = 0, yuy2Height = 0; // --size WxH: the input is one raw YUY2 frame
    bool info = false;
    bool quiet = false;
    bool strict = false;
};

// Parses argv into `options`; false (after printing why and the usage) on a
// malformed command line.
bool parseOptions(int argc, char** argv, Options& options);

const char* formatName(OutputFormat format);
