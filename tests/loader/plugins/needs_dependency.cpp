// Makes the plugin need the missing-dependency library.
int ZvLoaderTestDependency();
int UseLoaderTestDependency() { return ZvLoaderTestDependency(); }
