// A small library for the library-loader tests.
extern "C" int osl_test_plugin_answer() {
  return 42;
}
