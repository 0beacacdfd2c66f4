// The concrete bitmap stores: TSysBitmapStore (the base of every decoder's store: level 0 from
// the decoder, every further level by halving the previous one, premultiplied for images with
// alpha) and TWrapperBitmapStore over an existing bitmap; the functions behind ImageFromBitmap
// and the rotation hooks.
#pragma once

#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"

namespace app {

// The most pixels a decoder holds at full size for a picture whose rows cannot be reduced while
// they are read (a decoder that gives only whole pictures): a larger one is refused as damaged.
// A setting, a few hundred megapixels by default.
extern int64_t MaxWholePictureArea;
// Pictures of at most this many pixels are decoded when they are opened, so that damage shows at
// once (the loader refuses the file and the next loader or the placeholder takes its place);
// larger ones keep their data and are decoded at the first level asked for, at that level's size.
// 16 megapixels by default: more than any screen shows of a picture at level 0.
extern int64_t EagerDecodeArea;

// A picture refused for its size: the message names it and says why.
class EPictureTooLarge : public Exception {
public:
  using Exception::Exception;
};
// Raises EPictureTooLarge unless Width x Height fits MaxWholePictureArea.
void CheckWholePictureArea(const std::u16string& Name, int64_t Width, int64_t Height);
// Window (in a level's pixels) in the pixels of the level Steps coarser: the blocks it touches.
TRect CoarserWindow(const TRect& Window, int32_t Steps);
// A copy of the part Window of Bitmap (within it), in its format; null when the part is empty.
RefPtr<TSysBitmap> CopyBitmapWindow(TBitmap* Bitmap, const TRect& Window);

class TSysBitmapStore : public TBitmapStore {
  using inherited = TBitmapStore;

public:
  TLevelHook LevelHook = nullptr;

  TSysBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                  const TStoreHook& Hook);

  void GetMipLevel(TMipLevel& Rec, int32_t Level, TPixelFormat* PixelFormat, const TBitmapClass* BitmapClass) override;
  TBitmap* SelectBitmap(TBitmap* Bitmap, const TBitmapClass* BitmapClass, TPixelFormat* PixelFormat) override;
  // What the decoder gives for Level directly; a null bitmap lets the store halve.
  virtual void LoadLevel(TMipLevel& Rec, int32_t Level) = 0;
  // The part Window of level Level (in that level's pixels; what lies outside the level is cut
  // off; a level finer than CeilingLevel gives that part of the ceiling level) as a bitmap of its own, which the store does not keep; null when nothing of it is left.
  // A level the store holds, or makes from one it holds (by halving, or through a hook that does
  // more than turn it), gives a copy of that part of it, in the form the level comes in. A level
  // the store decodes by itself (DecodesLevel) is decoded for that part only (DecodeLevelWindow),
  // so that a picture shown much larger than the screen, of which the screen shows a part, costs
  // that part; a part that cannot be decoded shows empty at its size. A store whose hook turns
  // its levels (Params.Orientation) decodes the part of the picture as the decoder gives it that
  // turns into Window, and turns it.
  RefPtr<TSysBitmap> GetLevelWindow(int32_t Level, const TRect& Window);
  // The picture's size as the decoder gives it, before the hook turns it (Params holds the turned
  // picture's): the size DecodeLevelWindow's windows lie in.
  TBitmapSize DecodedSize() const;
  // Whether level Level, were it asked for now, would be decoded by itself from the file rather
  // than given from a level the store holds or halves. None here.
  virtual bool DecodesLevel(int32_t Level);
  // The part Window (within the level) of the picture reduced by 2^Level, decoded by itself into
  // a bitmap of the part's size: what the decode holds beside it is what the decoder needs to go
  // through its data (a row, a band of rows), never the level. Raises or returns null when the
  // data is damaged. Asked only for a level DecodesLevel says the store decodes; none here.
  virtual RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window);

protected:
  // Whether a level finer than Level is cached already (halving it is cheaper than decoding).
  bool HasFinerLevel(int32_t Level);
  // A level whose decoding raised Why: the log says which picture and why, and the level shows
  // empty at its size (EmptyLevelBitmap), kept like any other so that the damaged data is not decoded
  // again.
  RefPtr<TSysBitmap> UndecodedLevel(int32_t Level, const std::exception& Why);
  // The level shown for a picture that could not be made: empty at the level's size, drawn as the
  // level would be, but costing a row of it (a uniform bitmap), whatever size the file announces.
  // Pictures with alpha get it premultiplied, the form their levels are halved and uploaded in.
  RefPtr<TSysBitmap> EmptyLevelBitmap(int32_t Level);
  // Window cut to the bounds of level Level of the picture as the decoder gives it (DecodedSize;
  // empty when nothing of it is left).
  TRect WithinLevel(int32_t Level, const TRect& Window) const;
  // Whether level Level is held.
  bool HasLevel(int32_t Level);

private:
  void LogUndecoded(const std::exception& Why);
  // The part W of the turned level Level decoded by itself: the part of the decoded picture that
  // turns into it, turned by the hook. Null when the decoder gives nothing.
  RefPtr<TSysBitmap> DecodeTurnedWindow(int32_t Level, const TRect& W);
  RefPtr<TSysBitmap> EmptyBitmap(const TBitmapSize& Size);
};

// The part Window of level Level of any store as a bitmap of its own, in the form the level comes
// in: a system store decodes or copies only that part (GetLevelWindow); any other store makes its
// whole level, of which the part is copied. Null when nothing of it is left.
RefPtr<TSysBitmap> StoreLevelWindow(TBitmapStore* Store, int32_t Level, const TRect& Window);

// The store of a decoder that reduces rows while it reads them: a level is decoded straight at
// its size when no finer level is there to halve, so a picture never costs more than the level
// shown. Small pictures are decoded at opening (Decoded, level 0); larger ones are decoded when
// first asked for, from the data the store keeps.
class TReducingBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  RefPtr<TSysBitmap> Decoded;  // decoded at opening, until the level cache takes it
  int32_t DecodedLevel = 0;
  RefPtr<TStream> Data;  // the file, for decodes after opening; null once decoded at opening
  int64_t Start = 0;     // where the file starts in Data
  // Every level is decoded from the file, none halved from a finer one (a picture whose parts
  // must each be reduced on their own, as the cells of an atlas).
  bool DecodesEveryLevel = false;

  using TSysBitmapStore::TSysBitmapStore;
  void LoadLevel(TMipLevel& Rec, int32_t Level) override;
  // The picture reduced by 2^Level, in the store's format; raises or returns null when the data
  // is damaged.
  virtual RefPtr<TSysBitmap> DecodeLevel(int32_t Level) = 0;
  // A level is decoded unless it was decoded at opening, or (for a store that halves) a finer
  // one is there to halve.
  bool DecodesLevel(int32_t Level) override;
  // Here the whole level decoded, then cut: a decoder that reduces rows makes only the part, and
  // its DecodeLevel is the same decode of the whole level.
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override;

protected:
  void Dispose() override;
};

class TWrapperBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  RefPtr<TBitmap> WrappedBitmap;  // level 0, held as long as the store

  TWrapperBitmapStore(const std::u16string& Name, RefPtr<TBitmap> Bitmap, const TStoreHook& Hook);
  void LoadLevel(TMipLevel& Rec, int32_t Level) override;
  // Level 0 is the bitmap given, made already: handing it out costs nothing more than halving it.
  int32_t CeilingLevel() override;

protected:
  void Dispose() override;

private:
  TWrapperBitmapStore(TBitmap* Checked, RefPtr<TBitmap>&& Bitmap, const std::u16string& Name, const TStoreHook& Hook);
};

RefPtr<TImage> SysImageFromBitmap(RefPtr<TBitmap> Bitmap, const std::u16string& Name);
void SysRotateImageBitmap180(TBitmapStore* Store, TOwnedBitmap& Holder);
void SysRotateImageBitmap90CW(TBitmapStore* Store, TOwnedBitmap& Holder);
void SysRotateImageBitmap90CCW(TBitmapStore* Store, TOwnedBitmap& Holder);

void Initialize_SysImage();
void Finalize_SysImage();

}  // namespace app
