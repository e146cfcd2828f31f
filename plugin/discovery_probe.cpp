// A library with nothing in it: discovery tests load copies of it to find
// out whether a path counts as loaded.
int zv_discovery_probe_marker = 0;
