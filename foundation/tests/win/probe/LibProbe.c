/* A library of the loader tests: they copy it to the places a search could find it in. */
__declspec(dllexport) int QorProbe(void) { return 65; }
