// The service object every slide of a show shares: it knows the show's file accessor and
// registers a provider with it that turns specially formed names ("Mask: ", "Text: ",
// "TextWithSize:", "EffectResource:", ...) into generated pictures, so that objects ask for every
// picture by name and share the accessor's cache. It also keeps the shared video frame
// extractors of the slides and the callbacks through which objects reach the producer.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/SysObj.h"
#include "imaging/kvColorProfile.h"
#include "show/kvQorFileAccessor2.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

class TImage;
class TIniSection;
class TImageTaskQueue;
class TQorObject;
class TButtonProducer;
class TButtonProducerHost;

// The base of the frame extractors that video objects of one clip share across slides.
class TAbstractExtractorWrapper : public TRefObject {
public:
  std::u16string Key;
  int32_t Users = 0;  // the objects that hold it; guarded by the host's WrapperLock
};

class TQorSlideHost : public TRefObject {
  using inherited = TRefObject;

public:
  using TGetSlideSize = Method<TPoint()>;
  using TGetEffectResource = Method<RefPtr<TImage>(int32_t Index)>;
  using TGetSection = Method<TIniSection*(const std::u16string& Name)>;
  using TOwnerCallback = Method<void*(TQorSlideHost* Host)>;
  using TFlatHitTest = Method<bool(TQorObject* Object)>;
  // A generator of pictures by the rest of their resource name (after the prefix); nil when it
  // cannot make one. The button, shadow and preset-mask generators are installed by the owner.
  using TNamedGenerator = Method<RefPtr<TImage>(TQorSlideHost* Host, const std::u16string& Rest)>;

  // One generator. Its runs are counted, not locked: a generator runs again, inside itself, for
  // a source of the picture it makes (a shadow of a shadow; the file accessor bounds how deep),
  // and two threads may each be inside one while they fetch the pictures the other is making. A
  // lock held across a run would make those two wait on each other for ever, so the generators
  // keep nothing between runs but caches under locks of their own, held for no fetch.
  struct TGeneratorSlot {
    std::mutex Lock;                // guards Make and Running
    std::condition_variable Idle;  // told when Running drops to 0
    TNamedGenerator Make;
    int32_t Running = 0;
  };
  // Puts Make into the slot.
  static void InstallGenerator(TGeneratorSlot& Slot, TNamedGenerator Make);
  // Empties the slot when Owner's generator is in it, then waits until no run is left in it:
  // nothing calls that generator after this. Never called from inside a run.
  static void UninstallGenerator(TGeneratorSlot& Slot, void* Owner);

  TGeneratorSlot CustomButtonGenerator;  // "CustomBtn:"
  TGeneratorSlot ButtonGenerator;        // "Button: "
  TGeneratorSlot ShadowGenerator;        // "Shadow: "
  TGeneratorSlot MaskGenerator;          // "PresetedMask:"
  std::vector<RefPtr<TAbstractExtractorWrapper>> ExtractorWrappers;  // guarded by WrapperLock
  std::mutex WrapperLock;
  TGetSlideSize GetSlideSize;
  TGetEffectResource GetEffectResource;
  RefPtr<TCallbackHandle> ProviderHandle;
  int32_t SlideCount = 0;
  double MipScale = static_cast<double>(1.3333f);
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  bool ClipOptionA = false, ClipOptionB = false;
  TFileAccessor* FileAccessor = nullptr;  // owned when OwnsAccessor
  bool OwnsAccessor = false;
  std::u16string PathToButtons;
  RefPtr<TButtonProducerHost> ButtonProducers;  // theme files through ResolveButtonFile
  RefPtr<TImageTaskQueue> ImageTasks;  // set by the owner; stopped with the host
  RefPtr<TImage> MaskBackground;       // set by the owner
  TFlatHitTest FlatHitTest;
  TGetSection GetSection;
  TOwnerCallback OwnerCallback;  // stored for clip objects; the host never calls it
  bool WaitForFrames = false;

  // GetSlideSize and GetSection are required. Registers the named-resource provider with the
  // accessor's file source and names the glyph cache after the show's "ExeGUID" entry.
  TQorSlideHost(TFileAccessor* Accessor, bool AOwnsAccessor, const std::u16string& APathToButtons,
                TGetSlideSize AGetSlideSize, TOwnerCallback AOwnerCallback, TGetSection AGetSection,
                TGetEffectResource AGetEffectResource);

  // The picture a resource name stands for, or nil for a name the host does not make.
  RefPtr<TImage> ProvideNamedResource(const std::u16string& Name);
  // The picture of a name through the accessor (generated, or a show file; the placeholder for
  // a file that is missing), and the same as a source for the generators.
  RefPtr<TImage> GetPicture(const std::u16string& Name);
  TNamedImageSource PictureSource() { return BindMethod<&TQorSlideHost::GetPicture>(this); }
  // A button face picture from the button folder, path delimiters made the folder's own.
  RefPtr<TImage> ResolveButtonFile(const std::u16string& Name);
  // The producer of a button theme (or "CustomBtn:" specification), found or made.
  TButtonProducer* GetButtonProducer(const std::u16string& Name);
  // The output profile the slides being made convert their colours and pictures into. The
  // producer sets it before each slide from the thread that makes it; a slide keeps a reference
  // of its own, so a later swap never frees a profile a slide still converts with.
  void SetColorProfile(RefPtr<TColorProfile> Profile);
  RefPtr<TColorProfile> GetColorProfile();

  // What slides made for themselves of the show's pictures (a background's level, or the part of
  // it a slide shows), by a key that names all it depends on. A show that loops makes its slides
  // again on every pass, and slides share backgrounds: the last KeptPictureCount made are kept
  // for the slides made after them. Null when none is kept for Key.
  static constexpr size_t KeptPictureCount = 4;
  RefPtr<TRefObject> FindKeptPicture(const std::u16string& Key);
  void KeepPicture(const std::u16string& Key, RefPtr<TRefObject> Made);

  // The listed wrapper of Key with a reference and one more user for the caller, or nil.
  RefPtr<TAbstractExtractorWrapper> FindExtractorWrapper(const std::u16string& Key);
  // Lists a new wrapper with its first user.
  void AddExtractorWrapper(TAbstractExtractorWrapper* Wrapper);
  void RemoveExtractorWrapper(TAbstractExtractorWrapper* Wrapper);
  // One user fewer; the last one takes the wrapper off the list (true then).
  bool ReleaseExtractorWrapper(TAbstractExtractorWrapper* Wrapper);

protected:
  void Dispose() override;

private:
  RefPtr<TColorProfile> ColorProfile;  // guarded by ProfileLock
  std::mutex ProfileLock;
  std::vector<std::pair<std::u16string, RefPtr<TRefObject>>> KeptPictures;  // oldest first; under KeptLock
  std::mutex KeptLock;

  void ReadExeGuid();
  RefPtr<TImage> RunGenerator(TGeneratorSlot& Slot, const std::u16string& Rest);
  RefPtr<TImage> MakeMask(const std::u16string& PictureName, const std::u16string& Name);
  RefPtr<TImage> MakeSlideEffectBuffer();
  RefPtr<TImage> MakeEffectResource(const std::u16string& Name);
  RefPtr<TImage> MakeTextWithSize(const std::u16string& Rest);
};

// The largest "TextWithSize:" placeholder: sides and pixels in all.
inline constexpr double MaxPlaceholderSide = 8192;
inline constexpr double MaxPlaceholderPixels = 16777216;
// Shrinks a placeholder's size into those limits, keeping its aspect.
void LimitPlaceholderSize(int32_t& Width, int32_t& Height);

// Reads "W:H:text" of a "TextWithSize:" name (blanks before each field skipped); false when a
// field is missing or a size is not a number.
bool ParseTextWithSize(const std::u16string& Rest, int32_t& Width, int32_t& Height, std::u16string& Text);

}  // namespace app
