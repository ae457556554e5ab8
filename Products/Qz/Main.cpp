/*
 * Starts the client through WinMain, whose result becomes the process exit code.
 */
#include "Products/Qz/MainCli.h"

int main() { return WinMain(); }
