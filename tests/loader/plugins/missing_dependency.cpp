// A shared library that a test plugin links but that the dynamic linker cannot
// find when the plugin is loaded (the plugin has no search path to it).
__attribute__((visibility("default"))) int ZvLoaderTestDependency() { return 1; }
