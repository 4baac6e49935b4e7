// Built into every executable of an AddressSanitizer build: the defaults its
// runtime reads before ASAN_OPTIONS.
//
// intercept_tls_get_addr=0: the leak checker of this compiler's runtime
// guesses the bounds of a shared library's dynamic TLS block from the words
// before it when the block starts 16 bytes into a page, and on this C
// library reads garbage there, so the leak check at exit crashes whenever
// the heap happens to place such a block there. The blocks are heap chunks
// the thread's TLS vector points to, so the leak check still reaches what
// they hold.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
