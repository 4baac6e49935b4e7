// A small library for the loader's tests to load.
extern "C" int TovTestEntry() {
  return 42;
}
