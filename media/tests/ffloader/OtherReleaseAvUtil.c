/* A library under the file name of the carried release's avutil whose own version function
   answers another release (56.70.100): what a folder may hold after another program's update. */
#ifdef _WIN32
#define EXPORTED __declspec(dllexport)
#else
#define EXPORTED __attribute__((visibility("default")))
#endif

EXPORTED unsigned avutil_version(void) { return (56u << 16) | (70u << 8) | 100u; }
