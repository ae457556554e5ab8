// QzSkImageMatGen <file>: writes the skill image's material images as C++ source.
#include "Tools/MatWrite/MatWrite.h"
#include "Tools/SkImageMatGen/SkImageMatGen.h"

int main(int argc, char** argv) {
    return MatWriteSourceMain(argc, argv, SkImageMatGenSource(SkImageMatGenImages()),
                              "the skill image's material images");
}
