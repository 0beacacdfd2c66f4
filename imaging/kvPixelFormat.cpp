// Lookup hooks and the global named pixel formats.
#include "imaging/kvPixelFormat.h"

namespace app {

// Holds the lookup hooks and global pointers to the named pixel formats, which stay null until
// ResolveNamedPixelFormats fetches each by name through PixelFormatLookup. The hook must therefore
// be set before that call, and code using the pointers must run after it.
constinit TPixelFormatLookup PixelFormatLookup = nullptr;
constinit TPixelConverterLookup PixelConverterLookup = nullptr;

constinit TPixelFormat* PixelFormatY8 = nullptr;
constinit TPixelFormat* PixelFormatA8 = nullptr;
constinit TPixelFormat* PixelFormatY16 = nullptr;
constinit TPixelFormat* PixelFormatR8G8B8 = nullptr;
constinit TPixelFormat* PixelFormatA8R8G8B8 = nullptr;
constinit TPixelFormat* PixelFormatA16R16G16B16 = nullptr;
constinit TPixelFormat* PixelFormatB8G8R8 = nullptr;
constinit TPixelFormat* PixelFormatA8B8G8R8 = nullptr;
constinit TPixelFormat* PixelFormatB5G6R5 = nullptr;
constinit TPixelFormat* PixelFormatB5G5R5X1 = nullptr;
constinit TPixelFormat* PixelFormatX8B8G8R8 = nullptr;
constinit TPixelFormat* PixelFormatA8r8g8b8 = nullptr;
constinit TPixelFormat* PixelFormatA8b8g8r8 = nullptr;
constinit TPixelFormat* PixelFormatR5G6B5 = nullptr;
constinit TPixelFormat* PixelFormatX1R5G5B5 = nullptr;

void ResolveNamedPixelFormats() {
  APP_ASSERT(PixelFormatLookup != nullptr, u"PixelFormatLookup Not Assigned");
  PixelFormatY8 = PixelFormatLookup(u"Y8");
  PixelFormatA8 = PixelFormatLookup(u"A8");
  PixelFormatY16 = PixelFormatLookup(u"Y16");
  PixelFormatR8G8B8 = PixelFormatLookup(u"R8G8B8");
  PixelFormatA8R8G8B8 = PixelFormatLookup(u"A8R8G8B8");
  PixelFormatA16R16G16B16 = PixelFormatLookup(u"A16R16G16B16");
  PixelFormatB8G8R8 = PixelFormatLookup(u"B8G8R8");
  PixelFormatA8B8G8R8 = PixelFormatLookup(u"A8B8G8R8");
  PixelFormatB5G6R5 = PixelFormatLookup(u"B5G6R5");
  PixelFormatB5G5R5X1 = PixelFormatLookup(u"B5G5R5X1");
  PixelFormatX8B8G8R8 = PixelFormatLookup(u"X8B8G8R8");
  // Differs from the earlier A8R8G8B8 only in letter case, so the lookup has to be case-sensitive;
  // otherwise both pointers could name one format and the flag below would mark it for both uses.
  PixelFormatA8r8g8b8 = PixelFormatLookup(u"A8r8g8b8");
  PixelFormatA8b8g8r8 = PixelFormatLookup(u"A8b8g8r8");
  PixelFormatR5G6B5 = PixelFormatLookup(u"R5G6B5");
  PixelFormatX1R5G5B5 = PixelFormatLookup(u"X1R5G5B5");
  // Set on the shared format object, so everything using that format sees it. The lookup must have
  // found both formats, as the pointers are dereferenced here.
  PixelFormatA8r8g8b8->Premultiplied = true;
  PixelFormatA8b8g8r8->Premultiplied = true;
}

}  // namespace app
