// QzPostProcGen <file>: writes the built-in post-processing images as C++ source.
#include "Tools/MatWrite/MatWrite.h"
#include "Tools/PostProcGen/PostProcGen.h"

int main(int argc, char** argv) {
    return MatWriteSourceMain(argc, argv, PostProcGenSource(PostProcGenImages()),
                              "the built-in post-processing images");
}
