// QzTrnMatGen <file>: writes the terrain's built-in material images as C++ source.
#include <cstdio>

#include "Tools/TrnMatGen/TrnMatGen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output .cpp>\n", argv[0]);
        return 2;
    }
    const std::string source = TrnMatGenSource(TrnMatGenImages());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(source.data(), 1, source.size(), f) == source.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
