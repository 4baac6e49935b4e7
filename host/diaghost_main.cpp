#include "diaghost.h"

int main(int argc, char** argv) {
  return DiagHostMain(argc, argv);
}
