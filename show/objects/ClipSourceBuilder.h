// Frame sources of a slide's video clips, built from the clip's description node: the file
// through the show's file accessor, the decoder options, and a speed curve or reverse play
// around the file's source. A clip that names a media-library clip ("ClipGUID") takes its
// options from the library's node.
#pragma once

#include <string>

#include "foundation/kvIni.h"
#include "media/kvVideoSource.h"
#include "show/kvQorFileAccessor2.h"

namespace app {

// The node whose options the clip uses.
TIniList* ResolveClipNode(TIniList* ClipNode, TIniList* LibraryNode);
// The key under which clips share one frame source: the clip's file name reversed.
void GetClipSourceKey(std::u16string& Key, TIniList* ClipNode, TIniList* LibraryNode);
// The node's file as a frame source with the given options, wrapped for its speed curve
// ("UseSpeeds") or else for reverse play ("Reverse"); null when no source takes the file. The
// show's own entry of the name is taken before a same-named file beside the show, unless the
// node says "LoadFromDisk" (then only the disk file). FileFound, when given, tells whether a
// file was there at all (a null source from a found file is a file that does not decode).
RefPtr<TFrameSource> OpenClipSource(TFileAccessor* Accessor, TIniList* Node, const TVideoExtParams& ExtParams,
                                    bool* FileFound = nullptr);
// Makes Source fit the clip: it is rebuilt unless it exists and is a speed source exactly when
// the clip asks for speeds; a speed source gets the node's curve anew in any case (edits of the
// curve need no reopening). True when Source was rebuilt; FileFound is then set as by
// OpenClipSource.
bool CreateClipFrameSource(RefPtr<TFrameSource>& Source, TFileAccessor* Accessor, TIniList* ClipNode,
                           TIniList* LibraryNode, bool UseHardware, bool MultiThreaded, bool* FileFound = nullptr);

}  // namespace app
