// mxl: the batch tool of MIXLOT.
#include "../verbs.h"

int main(int argc, char** argv) {
  try {
    return mxl::mxl_main(argc, argv);
  } catch (const mix::FatalError& e) {
    return mxl::fatal_ending(e);
  }
}
