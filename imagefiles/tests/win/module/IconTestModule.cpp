// The code of the icon test module: none is needed, the tests load it as a data file.
extern "C" __declspec(dllexport) int IconTestModuleVersion() { return 1; }
