// QzTrnMatGen <file>: writes the terrain's built-in material images as C++ source.
#include "Tools/MatWrite/MatWrite.h"
#include "Tools/TrnMatGen/TrnMatGen.h"

int main(int argc, char** argv) {
    return MatWriteSourceMain(argc, argv, TrnMatGenSource(TrnMatGenImages()),
                              "the terrain's built-in material images");
}
