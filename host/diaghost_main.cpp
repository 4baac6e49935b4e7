#include <pthread.h>
#include <signal.h>

#include "diaghost.h"

int main(int argc, char** argv) {
  // Ctrl-C is diaghost's to handle: blocked from the start (its interrupt
  // thread takes it), so a press before diaghost is ready or after it is
  // done does not end the program.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  return DiagHostMain(argc, argv);
}
