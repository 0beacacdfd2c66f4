// The clip-source builder.
#include "show/objects/ClipSourceBuilder.h"

#include <algorithm>
#include <utility>

#include "media/ReverseVideoSource.h"
#include "media/SpeedVideoSource.h"
#include "show/kvQorUtils.h"

namespace app {

namespace {

// The clip's file: the show's entry of Name, else a file the accessor finds for it (Name becomes
// its path); with FromDisk only the file on disk.
RefPtr<TStream> OpenClipFile(TFileAccessor* Accessor, std::u16string& Name, bool FromDisk) {
  if (FromDisk) {
    if (!Accessor->FindFile(Name)) return nullptr;
    return OpenShowDiskFile(Name);
  }
  // The show's own entry of that name wins: a file beside the show (left there by whoever made
  // it, or copied with it) only stands in for an entry the show lacks.
  if (RefPtr<TStream> Stream = Accessor->OpenFile(Name)) return Stream;
  std::u16string Found = Name;
  if (!Accessor->FindFile(Found) || Found == Name) return nullptr;
  RefPtr<TStream> Stream = Accessor->OpenFile(Found);
  if (Stream) Name = Found;
  return Stream;
}

int32_t ReadInteger(TIniList* Node, std::u16string_view Name, int32_t Default) {
  const TIniItem* Item = Node->FindKey(Name);
  return Item ? Item->GetInteger(Default) : Default;
}

TVideoExtParams ExtParamsOf(TIniList* Node, bool UseHardware, bool MultiThreaded) {
  TVideoExtParams P;
  P.UseHardware = UseHardware ? 1 : 0;
  P.MultiThreaded = MultiThreaded ? 1 : 0;
  P.Stabilize = Node->ReadBool(u"DoStabilize", false) ? 1 : 0;
  P.StabilizationMode = ReadInteger(Node, u"StabilizeStrength", 10);
  P.Denoise = Node->ReadBool(u"DoDenoise", false) ? 1 : 0;
  P.DenoiseMode = ReadInteger(Node, u"DenoiseStrength", 0);
  P.Zoom = ReadInteger(Node, u"FFZoom", 0);
  return P;
}

}  // namespace

TIniList* ResolveClipNode(TIniList* ClipNode, TIniList* LibraryNode) {
  if (!ClipNode || !LibraryNode) return ClipNode;
  const std::u16string GUID = ClipNode->ReadString(u"ClipGUID", u"");
  if (GUID.empty()) return ClipNode;
  if (TIniObject* Library = FindVideoClipNode(LibraryNode, GUID)) return Library;
  return ClipNode;
}

void GetClipSourceKey(std::u16string& Key, TIniList* ClipNode, TIniList* LibraryNode) {
  Key.clear();
  TIniList* Node = ResolveClipNode(ClipNode, LibraryNode);
  if (!Node) return;
  Key = Node->ReadString(u"FileName", u"");
  std::reverse(Key.begin(), Key.end());
}

RefPtr<TFrameSource> OpenClipSource(TFileAccessor* Accessor, TIniList* Node, const TVideoExtParams& ExtParams,
                                    bool* FileFound) {
  if (FileFound) *FileFound = false;
  if (!Accessor || !Node) return nullptr;
  std::u16string Name = Node->ReadString(u"FileName", u"");
  RefPtr<TStream> Stream = OpenClipFile(Accessor, Name, Node->ReadBool(u"LoadFromDisk", false));
  if (!Stream) return nullptr;
  if (FileFound) *FileFound = true;
  RefPtr<TFrameSource> Source = CreateFrameSource(std::move(Stream), Name, ExtParams);
  if (!Source) return nullptr;
  // Speeds win over reverse play: a clip with both plays its curve.
  if (Node->ReadBool(u"UseSpeeds", false)) return New<TSpeedVideoSource>(std::move(Source));
  if (Node->ReadBool(u"Reverse", false)) return New<TReverseSource>(std::move(Source));
  return Source;
}

bool CreateClipFrameSource(RefPtr<TFrameSource>& Source, TFileAccessor* Accessor, TIniList* ClipNode,
                           TIniList* LibraryNode, bool UseHardware, bool MultiThreaded, bool* FileFound) {
  TIniList* Node = ResolveClipNode(ClipNode, LibraryNode);
  if (!Node) return false;
  const bool UseSpeeds = Node->ReadBool(u"UseSpeeds", false);
  bool Rebuilt = false;
  if (!Source || Is<TSpeedVideoSource>(Source) != UseSpeeds) {
    Source.Reset();
    Source = OpenClipSource(Accessor, Node, ExtParamsOf(Node, UseHardware, MultiThreaded), FileFound);
    Rebuilt = true;
  }
  if (UseSpeeds)
    if (auto* Speed = dynamic_cast<TSpeedVideoSource*>(Source.Get())) Speed->SetCurve(New<TSpeedHelper>(Node));
  return Rebuilt;
}

}  // namespace app
