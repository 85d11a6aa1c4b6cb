// mxl: the batch tool of MIXLOT.
#include "../verbs.h"

int main(int argc, char** argv) { return mxl::mxl_main(argc, argv); }
