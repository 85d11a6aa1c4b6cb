/*
 * Passes the command line to mixlot_main and returns its status.
 */
#include "shell/top/startup.h"

int main(int argc, char** argv) { return mix::mixlot_main(argc, argv); }
