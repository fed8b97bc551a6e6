// The game program.
#include "shell/Main.h"

int main(int argc, char** argv) { return MorvanelMain(argc, argv); }
