// A library that is loadable but has none of the tuning run-time's entry points.
extern "C" __attribute__((visibility("default"))) int fake_mts_empty_marker() { return 1; }
